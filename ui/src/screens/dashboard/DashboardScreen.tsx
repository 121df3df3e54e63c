import { useEffect, useEffectEvent, useState, type ComponentType } from 'react';
import { Link, useLocation, useNavigate } from 'react-router-dom';
import { ErrorNotice } from '../../components/ErrorNotice';
import { AppsIcon, ArtifactsIcon, CheckIcon, PackageIcon, Spinner, ToolsIcon, WarningIcon } from '../../components/icons';
import { PageHeader } from '../../components/PageHeader';
import { errorText } from '../../lib/errorText';
import { watchConfig } from '../../lib/configChanges';
import { baseName, countOf, formatSize, formatSizeParts } from '../../lib/format';
import { invoke, isShell } from '../../lib/ipc';
import { isQuickScan } from '../../lib/quickScan';
import type { ConfigView, ScanResult } from '../../lib/records';
import { missingProjectDirs, previewEntries, summarise } from './summary';
import './dashboard.css';

interface CategoryCardProps {
  to: string;
  title: string;
  icon: ComponentType<{ size?: number }>;
  value: string;
  badge?: number;
}

function CategoryCard({ to, title, icon: CardIcon, value, badge }: CategoryCardProps) {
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
    </Link>
  );
}

export function DashboardScreen() {
  const [config, setConfig] = useState<ConfigView | null>(null);
  const [results, setResults] = useState<ScanResult[] | null>(null);
  const [scanning, setScanning] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!isShell()) return;
    let live = true;
    invoke('get_config').then(
      (answer) => live && setConfig(answer),
      (e) => live && setError(errorText(e)),
    );
    // A folder added elsewhere (the first-run dialog over this screen) enables the scan at once.
    const stop = watchConfig((view) => {
      if (live) setConfig(view);
    });
    return () => {
      live = false;
      stop();
    };
  }, []);

  const missing = missingProjectDirs(config);
  const hasProjectDirs = (config?.project_dirs?.length ?? 0) > 0;

  const scan = async () => {
    setScanning(true);
    setError(null);
    try {
      const answer = await invoke('scan_dev');
      setResults(Array.isArray(answer) ? answer : []);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setScanning(false);
    }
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
  const total = formatSizeParts(summary.totalSize);
  const preview = previewEntries(results ?? []);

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
            {`${countOf(summary.itemCount, 'reclaimable item')} found across ${countOf(summary.locations, 'location')}`}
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
            value={formatSize(summary.totalSize)}
            badge={summary.itemCount}
          />
          <CategoryCard to="/apps" title="Applications" icon={AppsIcon} value="—" />
          <CategoryCard to="/devtools" title="Dev Tools" icon={ToolsIcon} value="—" />
          <CategoryCard to="/packages" title="Package Caches" icon={PackageIcon} value="—" />
        </div>
        {error && <ErrorNotice text={error} />}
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
              {`View all ${summary.itemCount} items`}
            </Link>
          )}
        </section>
      )}
    </div>
  );
}
