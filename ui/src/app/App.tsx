import { useEffect, useRef } from 'react';
import { HashRouter, Route, Routes, useNavigate } from 'react-router-dom';
import { AiModelsScreen } from '../screens/ai-models/AiModelsScreen';
import { ApplicationsScreen } from '../screens/applications/ApplicationsScreen';
import { DashboardScreen } from '../screens/dashboard/DashboardScreen';
import { DevArtifactsScreen } from '../screens/dev-artifacts/DevArtifactsScreen';
import { DevToolsScreen } from '../screens/dev-tools/DevToolsScreen';
import { DiskUsageScreen } from '../screens/disk-usage/DiskUsageScreen';
import { ProjectsScreen } from '../screens/projects/ProjectsScreen';
import { PackageCachesScreen } from '../screens/package-caches/PackageCachesScreen';
import { RecipesScreen } from '../screens/recipes/RecipesScreen';
import { ScheduleScreen } from '../screens/schedule/ScheduleScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import { SystemCachesScreen } from '../screens/system-caches/SystemCachesScreen';
import { isShell, listen } from '../lib/ipc';
import { quickScanState } from '../lib/quickScan';
import { useConnectionLost } from '../lib/useConnection';
import { NotAvailable } from './NotAvailable';
import { NoSession } from './NoSession';
import { Onboarding } from './Onboarding';
import { Sidebar } from './Sidebar';
import './frame.css';

/** The tray's "Quick Scan" opens the Dashboard and has it scan, from whatever screen was open. */
function useQuickScan() {
  const navigate = useNavigate();
  useEffect(() => {
    if (!isShell()) return;
    return listen('trigger-scan', () => navigate('/', { state: quickScanState() }));
  }, [navigate]);
}

/** The routes inside the frame; split out so tests can mount them in a memory router. */
export function Frame() {
  const lost = useConnectionLost();
  const content = useRef<HTMLElement>(null);
  useQuickScan();
  return (
    <div className="frame">
      {/* The first stop of the Tab key, so a keyboard user need not walk the twelve sidebar
          links on every screen. The hash is the router's, so the link moves focus itself
          instead of letting the browser follow "#content" to a route that does not exist. */}
      <a
        className="skip-link"
        href="#content"
        onClick={(event) => {
          event.preventDefault();
          content.current?.focus();
        }}
      >
        Skip to content
      </a>
      <Sidebar />
      <main className="content" id="content" ref={content} tabIndex={-1}>
        {lost && (
          <div className="connection-lost" role="alert">
            Brimlock is no longer running — start it again and reload
          </div>
        )}
        <Routes>
          <Route path="/" element={<DashboardScreen />} />
          <Route path="/disk" element={<DiskUsageScreen />} />
          <Route path="/projects" element={<ProjectsScreen />} />
          <Route path="/dev" element={<DevArtifactsScreen />} />
          <Route path="/packages" element={<PackageCachesScreen />} />
          <Route path="/system" element={<SystemCachesScreen />} />
          <Route path="/apps" element={<ApplicationsScreen />} />
          <Route path="/devtools" element={<DevToolsScreen />} />
          <Route path="/ai-models" element={<AiModelsScreen />} />
          <Route path="/recipes" element={<RecipesScreen />} />
          <Route path="/schedule" element={<ScheduleScreen />} />
          <Route path="/settings" element={<SettingsScreen />} />
          <Route path="*" element={<NotAvailable />} />
        </Routes>
      </main>
      <Onboarding />
    </div>
  );
}

export function App() {
  // A page opened without its session key (the address typed by hand, a bookmark)
  // could call nothing: every screen would sit empty or fail. Say how to get in instead.
  if (!isShell()) return <NoSession />;
  // Hash routes: the same build works from http://127.0.0.1:PORT/ and from the
  // native window's custom scheme, where there is no server to rewrite paths.
  return (
    <HashRouter>
      <Frame />
    </HashRouter>
  );
}
