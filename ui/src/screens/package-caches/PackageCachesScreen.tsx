import { useMemo } from 'react';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { ErrorNotice } from '../../components/ErrorNotice';
import { PackageIcon, Spinner, TrashIcon } from '../../components/icons';
import { PageHeader } from '../../components/PageHeader';
import { errorText } from '../../lib/errorText';
import { formatSize } from '../../lib/format';
import { invoke } from '../../lib/ipc';
import type { PackageCachePath, PackageCleanOutcome, PackageManagerInfo, PackageScanResult } from '../../lib/records';
import { tickedInOrder, tickedSize } from '../caches/model';
import { InstalledTag, PathRow, ScanPrompt, ScreenActions } from '../caches/parts';
import { useCacheScreen } from '../caches/useCacheScreen';
import {
  CLEAN_FAILED_TEXT,
  NO_DESCRIPTION_TEXT,
  SCAN_FAILED_TEXT,
  canClean,
  canTick,
  cleanMessage,
  installedCount,
  listedManagers,
  listedPaths,
  managerEmoji,
  safePaths,
} from './model';

async function cleanPackageCache(path: string): Promise<void> {
  const outcome = await invoke<PackageCleanOutcome>('clean_package_cache', { path, dryRun: false });
  // The command answers its failures inside the record rather than as an error.
  if (!outcome?.success) throw outcome?.message ?? '';
}

const pathKey = (p: PackageCachePath) => p.path;
const pathSize = (p: PackageCachePath) => p.size_bytes;

export function PackageCachesScreen() {
  const screen = useCacheScreen<PackageScanResult>({
    scanCommand: 'scan_packages',
    cleanOne: cleanPackageCache,
    scanOnOpen: true,
    rescan: 'after-success',
    scanFailureText: SCAN_FAILED_TEXT,
    failureText: (error) => errorText(error) || CLEAN_FAILED_TEXT,
  });
  const { result, scanning, scanError, selected, cleaning, done, failures, running, pending } = screen;

  const managers = useMemo(() => listedManagers(result), [result]);
  const paths = useMemo(() => listedPaths(managers), [managers]);
  const safe = useMemo(() => safePaths(managers), [managers]);
  const ticked = tickedSize(paths, selected, pathKey, pathSize);
  const pendingSize = pending ? tickedSize(paths, new Set(pending), pathKey, pathSize) : 0;

  const actions = (
    <ScreenActions
      scanLabel="Rescan"
      scanning={scanning}
      running={running}
      count={selected.size}
      size={ticked}
      onScan={() => void screen.scan()}
      onClean={() => screen.requestClean(tickedInOrder(paths, selected, pathKey))}
    />
  );

  return (
    <div className="screen">
      <PageHeader title="Package Caches" subtitle="Manage npm, cargo, pip, and other package manager storages" actions={actions} />

      {scanning && (
        <p className="loading-line" role="status">
          <Spinner size={14} />
          Scanning package caches...
        </p>
      )}

      {scanError !== null && (
        <div className="retry">
          <ErrorNotice text={scanError} />
          <button type="button" className="btn btn--ghost" onClick={() => void screen.scan()} disabled={scanning}>
            Retry Scan
          </button>
        </div>
      )}

      {failures.length > 0 && (
        <div className="failures">
          {failures.map((text, index) => (
            <ErrorNotice key={`${index}:${text}`} text={text} />
          ))}
        </div>
      )}

      {result ? (
        <>
          <section className="panel cache-summary" aria-label="Summary">
            <div className="cache-summary__total">
              <span className="panel__eyebrow">Total Cache Size</span>
              <strong className="cache-summary__value">{formatSize(result.total_cache_size)}</strong>
            </div>
            <div className="cache-summary__facts">
              <span>{`${installedCount(result)} managers installed`}</span>
              <span>{`${result.scan_duration_ms}ms scan time`}</span>
            </div>
            <button
              type="button"
              className="btn btn--ghost"
              onClick={() => screen.setSelected(safe)}
              disabled={running || safe.size === 0}
            >
              Select All Safe Items
            </button>
          </section>

          <div className="card-list">
            {managers.map((manager) => (
              <ManagerCard
                key={manager.manager}
                manager={manager}
                selected={selected}
                cleaning={cleaning}
                done={done}
                locked={running}
                onToggle={screen.toggle}
                onClean={(path) => screen.requestClean([path])}
              />
            ))}
          </div>
        </>
      ) : (
        !scanning &&
        scanError === null && (
          <ScanPrompt
            icon={PackageIcon}
            title="Nothing Scanned Yet"
            text="Package caches are measured when this screen opens in the Brimlock desktop app."
          />
        )
      )}

      {pending && (
        <ConfirmDialog
          title="Clean selected caches?"
          message={cleanMessage(pending.length)}
          paths={pending}
          totalSize={pendingSize}
          confirmLabel="Clean"
          onCancel={screen.cancelPending}
          onConfirm={screen.confirmPending}
        />
      )}
    </div>
  );
}

interface ManagerCardProps {
  manager: PackageManagerInfo;
  selected: ReadonlySet<string>;
  cleaning: ReadonlySet<string>;
  done: ReadonlySet<string>;
  locked: boolean;
  onToggle: (path: string) => void;
  onClean: (path: string) => void;
}

function ManagerCard({ manager, selected, cleaning, done, locked, onToggle, onClean }: ManagerCardProps) {
  const cachePaths = manager.cache_paths ?? [];
  const globals = manager.global_packages?.length ?? 0;
  return (
    <section className="tool-card" aria-label={manager.manager}>
      <header className="tool-card__head">
        <span className="tool-card__emoji" aria-hidden="true">
          {managerEmoji(manager.manager)}
        </span>
        <div className="tool-card__heading">
          <div className="tool-card__title-line">
            <h2 className="tool-card__title">{manager.manager}</h2>
            <InstalledTag installed={manager.is_installed} missing="Not Installed" />
          </div>
          <div className="tool-card__meta">
            <span>{`${cachePaths.length} cache paths`}</span>
            {globals > 0 && <span>{`${globals} global packages`}</span>}
          </div>
        </div>
        <span className="tool-card__size">{formatSize(manager.total_cache_size)}</span>
      </header>
      {cachePaths.length > 0 && (
        <ul className="path-list">
          {cachePaths.map((p) => {
            const busy = cleaning.has(p.path);
            return (
              <li key={p.path}>
                <PathRow
                  path={p.path}
                  description={p.description || NO_DESCRIPTION_TEXT}
                  size={p.size_bytes}
                  checked={selected.has(p.path)}
                  tickable={canTick(p)}
                  locked={locked}
                  cleaning={busy}
                  done={done.has(p.path)}
                  onToggle={onToggle}
                  tagText={p.safe_to_clean ? 'Safe to clean' : 'Use caution'}
                  tagClass={p.safe_to_clean ? 'tag tag--ok' : 'tag tag--warn'}
                  trailing={
                    <button
                      type="button"
                      className="btn btn--small btn--ghost"
                      aria-label={`Clean ${p.path}`}
                      disabled={!canClean(p) || busy}
                      onClick={() => onClean(p.path)}
                    >
                      <TrashIcon size={14} />
                      Clean
                    </button>
                  }
                />
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
