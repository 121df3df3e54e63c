import type { ComponentType } from 'react';
import { NavLink } from 'react-router-dom';
import {
  AiIcon,
  AppsIcon,
  ArtifactsIcon,
  BrandMark,
  CacheIcon,
  ClockIcon,
  DashboardIcon,
  PackageIcon,
  ProjectsIcon,
  RecipeIcon,
  SettingsIcon,
  SunburstIcon,
  ToolsIcon,
} from '../components/icons';
import { VolumeGauge } from '../components/VolumeGauge';
import { useDisks } from './disks';
import './sidebar.css';

interface NavEntry {
  to: string;
  label: string;
  icon: ComponentType<{ size?: number }>;
}

// Only screens that exist in this build are offered, in the frame's fixed order.
const NAVIGATION: NavEntry[] = [
  { to: '/', label: 'Dashboard', icon: DashboardIcon },
  { to: '/disk', label: 'Disk Usage', icon: SunburstIcon },
  { to: '/projects', label: 'Projects', icon: ProjectsIcon },
  { to: '/dev', label: 'Dev Artifacts', icon: ArtifactsIcon },
  { to: '/packages', label: 'Packages', icon: PackageIcon },
  { to: '/system', label: 'System', icon: CacheIcon },
  { to: '/apps', label: 'Applications', icon: AppsIcon },
  { to: '/devtools', label: 'Dev Tools', icon: ToolsIcon },
  { to: '/ai-models', label: 'AI Models', icon: AiIcon },
  { to: '/recipes', label: 'Recipes', icon: RecipeIcon },
  { to: '/schedule', label: 'Schedule', icon: ClockIcon },
  { to: '/settings', label: 'Settings', icon: SettingsIcon },
];

export function Sidebar() {
  const disks = useDisks();
  return (
    <aside className="sidebar">
      <div className="sidebar__brand">
        <BrandMark />
        <div className="sidebar__brand-text">
          <div className="sidebar__title">Brimlock</div>
          <div className="sidebar__subtitle">System Cleaner</div>
        </div>
      </div>

      {disks.length > 0 && (
        <section className="sidebar__disks" aria-label="Volumes">
          {disks.map((disk) => (
            <VolumeGauge key={disk.mount_point} disk={disk} />
          ))}
        </section>
      )}

      <nav className="sidebar__nav" aria-label="Main">
        {NAVIGATION.map(({ to, label, icon: NavIcon }) => (
          // The title is the tooltip when a narrow window shows the icons alone; the label
          // stays in the page (only out of sight), so the link keeps its name.
          <NavLink
            key={to}
            to={to}
            end
            title={label}
            className={({ isActive }) => `nav-link${isActive ? ' nav-link--active' : ''}`}
          >
            <NavIcon size={18} />
            <span className="nav-link__label">{label}</span>
          </NavLink>
        ))}
      </nav>

      <footer className="sidebar__footer">
        <div className="sidebar__version">v0.1.0</div>
        <div>Brimlock Desktop</div>
      </footer>
    </aside>
  );
}
