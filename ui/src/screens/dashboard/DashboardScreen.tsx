import { useEffect, useEffectEvent, useState, type ComponentType } from 'react';
import { Link, useLocation, useNavigate } from 'react-router-dom';
import { ErrorNotice } from '../../components/ErrorNotice';
import {
  AiIcon,
  AppsIcon,
  ArtifactsIcon,
  CacheIcon,
  CheckIcon,
  PackageIcon,
  Spinner,
  ToolsIcon,
  WarningIcon,
} from '../../components/icons';
import { PageHeader } from '../../components/PageHeader';
import { ScanStamp } from '../../components/ScanStamp';
import { errorText } from '../../lib/errorText';
import { watchConfig } from '../../lib/configChanges';
import { baseName, countOf, formatSize, formatSizeParts } from '../../lib/format';
import { invoke, isShell } from '../../lib/ipc';
import { useKeepList } from '../../lib/keepList';
import { isQuickScan } from '../../lib/quickScan';
import type { ConfigView } from '../../lib/records';
import { scanMark, storeScan, useStoredScan, type ScanKey } from '../../lib/scanStore';
import { effectRun, useStillMounted } from '../../lib/useStillMounted';
import { categoryFigure, missingProjectDirs, potentialSpace, previewEntries, summarise, type StoredScans } from './summary';
import './dashboard.css';
import './scan-status.css';

interface CategoryCardProps {
  to: string;
  title: string;
  icon: ComponentType<{ size?: number }>;
  value: string;
  detail?: string;
  badge?: number;
}

function CategoryCard({ to, title, icon: CardIcon, value, detail, badge }: CategoryCardProps) {
  return (
    <Link to={to} className="category-card">
      <span className="category-card__icon">
        <CardIcon size={20} />
      </span>
      <span className="category-card__title">
        {title}
        {badge !== undefined && badge > 0 && <span className="count-badge">{badge}</span>}
      </span>
      <span className="category-card__value">{value}</span>
      {detail && <span className="category-card__detail muted">{detail}</span>}
    </Link>
  );
}

/** The scan in progress, as one bar over all categories; otherwise when the last one was made. */
function ScanStatus({ progress, lastScan }: { progress: { done: number; total: number } | null; lastScan: number | null }) {
  if (!progress) {
    return (
      <div className="scan-status">
        <ScanStamp at={lastScan} />
      </div>
    );
  }
  return (
    <div className="scan-status">
      <span className="muted" role="status">{`Scanned ${progress.done} of ${countOf(progress.total, 'category', 'categories')}`}</span>
      <div
        className="scan-status__bar"
        role="progressbar"
        aria-label="Scan progress"
        aria-valuemin={0}
        aria-valuemax={progress.total}
        aria-valuenow={progress.done}
      >
        <div className="scan-status__fill" style={{ width: `${(progress.done / progress.total) * 100}%` }} />
      </div>
    </div>
  );
}

/** Every scan the Dashboard runs, the screen it fills and how a failure is named. */
const SCANS = [
  { key: 'scan_dev', label: 'Dev Artifacts' },
  { key: 'scan_packages', label: 'Package Caches' },
  { key: 'scan_system', label: 'System Caches' },
  { key: 'scan_devtools', label: 'Dev Tools' },
  { key: 'scan_ai_models', label: 'AI Models' },
  { key: 'list_apps', label: 'Applications' },
  { key: 'find_remnants', label: 'Leftovers' },
] as const satisfies ReadonlyArray<{ key: Exclude<ScanKey, 'usage'>; label: string }>;

type DashboardScanKey = (typeof SCANS)[number]['key'];

/**
 * Runs one scan and keeps its answer for every screen. A clean made elsewhere while it runs
 * is taken out of the answer too: the answer may have been measured before it.
 */
async function runScan(key: DashboardScanKey): Promise<void> {
  const mark = scanMark();
  switch (key) {
    case 'scan_dev': {
      const answer = await invoke('scan_dev');
      storeScan('scan_dev', Array.isArray(answer) ? answer : [], Date.now(), mark);
      return;
    }
    case 'list_apps':
      storeScan('list_apps', await invoke('list_apps'), Date.now(), mark);
      return;
    default:
      storeScan(key, await invoke(key), Date.now(), mark);
  }
}

/** The figure of a card: its size once scanned, "—" before. */
function figureText(figure: { size: number } | null): string {
  return figure ? formatSize(figure.size) : '—';
}

export function DashboardScreen() {
  const [config, setConfig] = useState<ConfigView | null>(null);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [errors, setErrors] = useState<string[]>([]);
  const scanning = progress !== null;

  const scans: StoredScans = {
    scan_dev: useStoredScan('scan_dev'),
    scan_packages: useStoredScan('scan_packages'),
    scan_system: useStoredScan('scan_system'),
    scan_devtools: useStoredScan('scan_devtools'),
    scan_ai_models: useStoredScan('scan_ai_models'),
    list_apps: useStoredScan('list_apps'),
    find_remnants: useStoredScan('find_remnants'),
  };
  const results = scans.scan_dev?.result ?? null;
  // Kept items are not space to free: no figure here counts them.
  const { kept } = useKeepList();

  useEffect(() => {
    if (!isShell()) return;
    const run = effectRun();
    run.whileCurrent(invoke('get_config')).then(setConfig, (e) => setErrors([errorText(e)]));
    // A folder added elsewhere (the first-run dialog over this screen) enables the scan at once.
    const stop = watchConfig(setConfig);
    return () => {
      run.end();
      stop();
    };
  }, []);

  const missing = missingProjectDirs(config);
  const hasProjectDirs = (config?.project_dirs?.length ?? 0) > 0;

  // Every category at once, each a background call of its own; each answer is kept for its
  // screen as it arrives, so the cards fill in one by one. A failed one is named and the
  // others go on.
  // A scan keeps running when the screen closes, and its answer is still kept for the other screens.
  const { whileMounted } = useStillMounted();
  const scan = async () => {
    setProgress({ done: 0, total: SCANS.length });
    setErrors([]);
    await Promise.all(
      SCANS.map(async ({ key, label }) => {
        try {
          await whileMounted(runScan(key));
        } catch (e) {
          setErrors((list) => [...list, `${label}: ${errorText(e)}`]);
        } finally {
          setProgress((p) => p && { ...p, done: p.done + 1 });
        }
      }),
    );
    setProgress(null);
  };

  // The tray's "Quick Scan" brings the window forward and the frame opens this screen with a
  // request to scan (QUICK_SCAN_STATE), from whatever screen was open. The request is taken
  // off the history entry once handled, so going back to it later does not scan again.
  // An effect event sees the latest state without rerunning the effect on every render.
  const location = useLocation();
  const navigate = useNavigate();
  const quickScan = isQuickScan(location.state) ? location.state.quickScan : null;
  const onQuickScan = useEffectEvent(() => {
    navigate('.', { replace: true, state: null });
    if (!scanning) void scan();
  });
  useEffect(() => {
    if (quickScan === null || !isShell()) return;
    // Started from a task of its own, as a click would start it; a request withdrawn at once
    // (the screen left again before it ran) starts nothing.
    const start = setTimeout(() => onQuickScan(), 0);
    return () => clearTimeout(start);
  }, [quickScan]);

  const summary = summarise(results ?? []);
  const potential = potentialSpace(scans, kept);
  const total = formatSizeParts(potential.size);
  const preview = previewEntries(results ?? []);
  const apps = scans.list_apps?.result ?? null;
  const appsSize = apps?.reduce((sum, app) => sum + (app.total_size_bytes || 0), 0) ?? 0;
  const figures = {
    packages: categoryFigure('scan_packages', scans, kept),
    system: categoryFigure('scan_system', scans, kept),
    devtools: categoryFigure('scan_devtools', scans, kept),
    ai: categoryFigure('scan_ai_models', scans, kept),
    leftovers: categoryFigure('find_remnants', scans, kept),
  };
  const appsDetail = [
    apps ? `${countOf(apps.length, 'app')} installed` : null,
    figures.leftovers && figures.leftovers.size > 0 ? `${formatSize(figures.leftovers.size)} left over` : null,
  ].filter((part) => part !== null);
  const lastScan = Math.max(0, ...Object.values(scans).map((stored) => stored?.at ?? 0));

  return (
    <div className="screen">
      <PageHeader
        title="Dashboard"
        subtitle="System health and cleanup summary"
        actions={
          <button
            type="button"
            className="btn btn--primary"
            onClick={() => void scan()}
            disabled={scanning || !hasProjectDirs}
          >
            {scanning && <Spinner size={14} />}
            {scanning ? 'Scanning...' : 'Start Scan'}
          </button>
        }
      />

      <ScanStatus progress={progress} lastScan={lastScan || null} />

      <div className="dashboard-top">
        <section className="panel hero" aria-labelledby="potential-title">
          <h2 id="potential-title" className="panel__eyebrow">
            Potential Space to Free
          </h2>
          <div className="hero__figure">
            <span className="hero__value">{total.value}</span>
            <span className="hero__unit">{total.unit}</span>
          </div>
          <p className="muted">
            {potential.scanned === 0
              ? 'Not scanned yet'
              : `${countOf(potential.items, 'reclaimable item')} found across ${countOf(potential.categories, 'category', 'categories')}`}
          </p>
        </section>

        <section className={`panel status-card status-card--${hasProjectDirs ? 'ready' : 'setup'}`} aria-label="Status">
          <span className="status-card__icon">{hasProjectDirs ? <CheckIcon size={22} /> : <WarningIcon size={22} />}</span>
          {hasProjectDirs ? (
            <div>
              <h2 className="status-card__title">System Ready</h2>
              <p className="muted">Brimlock is ready to optimize your disk space.</p>
            </div>
          ) : (
            <div>
              <h2 className="status-card__title">Setup Required</h2>
              <p className="muted">Configure your project directories to start cleaning.</p>
              <Link to="/settings" className="link">
                Go to Settings →
              </Link>
            </div>
          )}
        </section>
      </div>

      {missing > 0 && (
        <div className="notice notice--warning" role="status">
          <WarningIcon size={18} />
          <span className="notice__text">
            {`${countOf(missing, 'project folder')} not found — `}
            <Link to="/settings" className="link">
              fix in Settings
            </Link>
          </span>
        </div>
      )}

      <section aria-labelledby="categories-title">
        <h2 id="categories-title" className="section-title">
          Categories
        </h2>
        <div className="category-grid">
          <CategoryCard
            to="/dev"
            title="Dev Artifacts"
            icon={ArtifactsIcon}
            value={results ? formatSize(summary.totalSize) : '—'}
            badge={summary.itemCount}
          />
          <CategoryCard to="/packages" title="Package Caches" icon={PackageIcon} value={figureText(figures.packages)} />
          <CategoryCard to="/system" title="System Caches" icon={CacheIcon} value={figureText(figures.system)} />
          <CategoryCard to="/devtools" title="Dev Tools" icon={ToolsIcon} value={figureText(figures.devtools)} />
          <CategoryCard to="/ai-models" title="AI Models" icon={AiIcon} value={figureText(figures.ai)} />
          <CategoryCard
            to="/apps"
            title="Applications"
            icon={AppsIcon}
            value={apps ? formatSize(appsSize) : '—'}
            detail={appsDetail.length > 0 ? appsDetail.join(' · ') : undefined}
          />
        </div>
        {errors.map((text) => (
          <ErrorNotice key={text} text={text} />
        ))}
      </section>

      {summary.itemCount > 0 && (
        <section className="panel" aria-labelledby="found-title">
          <div className="section-head">
            <h2 id="found-title" className="section-title">
              Found Artifacts
            </h2>
            <span className="tag tag--brand">Preview</span>
          </div>
          <ul className="preview-list">
            {preview.map((entry) => (
              <li key={entry.key} className="preview-list__row">
                <div className="preview-list__main">
                  <span className="preview-list__name">{baseName(entry.path)}</span>
                  <span className="preview-list__path" title={entry.path}>
                    {entry.path}
                  </span>
                </div>
                <span className="preview-list__size">{formatSize(entry.size_bytes)}</span>
              </li>
            ))}
          </ul>
          {summary.itemCount > 10 && (
            <Link to="/dev" className="link preview-list__more">
              {`View all ${countOf(summary.itemCount, 'item')}`}
            </Link>
          )}
        </section>
      )}
    </div>
  );
}
