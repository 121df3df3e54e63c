import { useMemo } from 'react';
import { CacheScreen } from '../../components/cache-screen/CacheScreen';
import { KeepButton, type KeptRow } from '../../components/cache-screen/KeptGroup';
import { PathRow, ToolCard } from '../../components/cache-screen/parts';
import { useCacheScreen } from '../../components/cache-screen/useCacheScreen';
import { PackageIcon, TrashIcon } from '../../components/icons';
import { errorText } from '../../lib/errorText';
import { countOf, formatSize } from '../../lib/format';
import { invoke } from '../../lib/ipc';
import { HOLDS_KEPT_TEXT, heldBack, splitKept, type KeepList } from '../../lib/keepList';
import type { PackageCachePath, PackageManagerInfo } from '../../lib/records';
import { recordRemoval } from '../../lib/scanStore';
import {
  CACHE_NOUN,
  CLEAN_FAILED_TEXT,
  NO_DESCRIPTION_TEXT,
  SCAN_FAILED_TEXT,
  canClean,
  canTick,
  cleanMessage,
  installedText,
  listedManagers,
  listedPaths,
  managerEmoji,
  nothingCachedText,
  safePaths,
} from './model';
import './package-caches.css';

async function cleanPackageCache(path: string): Promise<number> {
  const outcome = await invoke('clean_package_cache', { path, dryRun: false });
  // The command answers its failures inside the record rather than as an error.
  if (!outcome.success) throw outcome.message;
  // The answer does not say what went to the Trash: the Trash figure is measured again when shown.
  recordRemoval({ paths: [path], trashed: null, sizes: new Map([[path, outcome.bytes_freed]]) });
  return outcome.bytes_freed;
}

const pathKey = (p: PackageCachePath) => p.path;
const pathSize = (p: PackageCachePath) => p.size_bytes;

export function PackageCachesScreen() {
  const screen = useCacheScreen({
    scanCommand: 'scan_packages',
    cleanOne: cleanPackageCache,
    scanOnOpen: true,
    rescan: 'after-success',
    scanFailureText: SCAN_FAILED_TEXT,
    failureText: (error) => errorText(error) || CLEAN_FAILED_TEXT,
  });
  const { result, selected, cleaning, done, running, keepList } = screen;

  const managers = useMemo(() => listedManagers(result), [result]);
  const nothingCached = useMemo(() => nothingCachedText(result), [result]);
  const { listed: paths, kept } = useMemo(() => splitKept(listedPaths(managers), pathKey, keepList.kept), [managers, keepList.kept]);
  const safe = useMemo(
    () => new Set([...safePaths(managers)].filter((path) => !heldBack(path, keepList.kept))),
    [managers, keepList.kept],
  );
  const keptRows = useMemo<KeptRow[]>(
    () => kept.map(({ item, by }) => ({ path: item.path, size: item.size_bytes, description: item.description || NO_DESCRIPTION_TEXT, by })),
    [kept],
  );

  return (
    <CacheScreen
      title="Package Caches"
      subtitle="Manage npm, cargo, pip, and other package manager storages"
      state={screen}
      items={paths}
      itemKey={pathKey}
      itemSize={pathSize}
      scanLabel="Rescan"
      prompt={{
        icon: PackageIcon,
        title: 'Nothing Scanned Yet',
        text: 'Package caches are measured when this screen opens in the Brimlock desktop app.',
      }}
      scanFeedback={{ scanningText: 'Scanning package caches...', retryLabel: 'Retry Scan' }}
      confirm={{ title: 'Clean selected caches?', message: cleanMessage, confirmLabel: 'Clean' }}
      noun={CACHE_NOUN}
      kept={keptRows}
      summary={(scan) => (
        <section className="panel cache-summary" aria-label="Summary">
          <div className="cache-summary__total">
            <span className="panel__eyebrow">Total Cache Size</span>
            <strong className="cache-summary__value">{formatSize(scan.total_cache_size)}</strong>
          </div>
          <div className="cache-summary__facts">
            <span>{installedText(scan)}</span>
            <span>{`${scan.scan_duration_ms}ms scan time`}</span>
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
      )}
    >
      {() => (
        <div className="card-list">
          {managers.map((manager) => (
            <ManagerCard
              key={manager.manager}
              manager={manager}
              selected={selected}
              cleaning={cleaning}
              done={done}
              locked={running}
              keepList={keepList}
              onToggle={screen.toggle}
              onClean={(path) => screen.requestClean([path])}
            />
          ))}
          {nothingCached && <p className="muted package-caches__nothing">{nothingCached}</p>}
        </div>
      )}
    </CacheScreen>
  );
}

interface ManagerCardProps {
  manager: PackageManagerInfo;
  selected: ReadonlySet<string>;
  cleaning: ReadonlySet<string>;
  done: ReadonlySet<string>;
  locked: boolean;
  keepList: KeepList;
  onToggle: (path: string) => void;
  onClean: (path: string) => void;
}

function ManagerCard({ manager, selected, cleaning, done, locked, keepList, onToggle, onClean }: ManagerCardProps) {
  const cachePaths = manager.cache_paths ?? [];
  // Kept caches are listed apart, under every card.
  const shownPaths = cachePaths.filter((p) => keepList.statusOf(p.path)?.kind !== 'kept');
  const globals = manager.global_packages?.length ?? 0;
  const meta = (
    <>
      <span>{countOf(cachePaths.length, 'cache path')}</span>
      {globals > 0 && <span>{countOf(globals, 'global package')}</span>}
    </>
  );
  return (
    <ToolCard
      name={manager.manager}
      installed={manager.is_installed}
      missing="Not Installed"
      size={manager.total_cache_size}
      emoji={managerEmoji(manager.manager)}
      meta={meta}
    >
      {shownPaths.length > 0 && (
        <ul className="path-list">
          {shownPaths.map((p) => {
            const busy = cleaning.has(p.path);
            const holds = keepList.statusOf(p.path) !== null;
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
                  heldBack={holds ? HOLDS_KEPT_TEXT : null}
                  keep={<KeepButton path={p.path} keepList={keepList} disabled={locked || busy} />}
                  trailing={
                    <button
                      type="button"
                      className="btn btn--small btn--ghost"
                      aria-label={`Clean ${p.path}`}
                      disabled={!canClean(p) || busy || holds}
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
    </ToolCard>
  );
}
