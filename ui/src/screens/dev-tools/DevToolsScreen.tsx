import { useMemo } from 'react';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { ErrorNotice } from '../../components/ErrorNotice';
import { ToolsIcon } from '../../components/icons';
import { PageHeader } from '../../components/PageHeader';
import { formatSize } from '../../lib/format';
import { invoke } from '../../lib/ipc';
import type { CleanResult, DevToolCachePath, DevToolInfo, DevToolScanResult } from '../../lib/records';
import { foundLine, tickedInOrder, tickedSize } from '../caches/model';
import { FoundLine, InstalledTag, PathRow, ScanPrompt, ScreenActions } from '../caches/parts';
import { useCacheScreen } from '../caches/useCacheScreen';
import { canTick, cleanMessage, listedPaths, toolName } from './model';

async function cleanDevToolCache(path: string): Promise<void> {
  const result = await invoke<CleanResult>('clean_devtool_cache', { path, dryRun: false });
  if (result?.errors?.length) throw result.errors;
}

const pathKey = (p: DevToolCachePath) => p.path;
const pathSize = (p: DevToolCachePath) => p.size_bytes;

export function DevToolsScreen() {
  const screen = useCacheScreen<DevToolScanResult>({
    scanCommand: 'scan_devtools',
    cleanOne: cleanDevToolCache,
    rescan: 'always',
  });
  const { result, scanning, scanError, selected, cleaning, done, running, pending } = screen;
  const tools = useMemo(() => result?.tools ?? [], [result]);
  const paths = useMemo(() => listedPaths(tools), [tools]);
  const ticked = tickedSize(paths, selected, pathKey, pathSize);

  const actions = (
    <ScreenActions
      scanLabel="Scan All"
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
      <PageHeader title="Dev Tools" subtitle="Deep cleaning for heavy development environments" actions={actions} />

      {scanError !== null && <ErrorNotice text={scanError} />}

      {result ? (
        <>
          <FoundLine text={foundLine(result.total_size, tools.length, 'tools', result.scan_duration_ms)} />
          <div className="card-list">
            {tools.map((tool) => (
              <ToolCard
                key={tool.tool}
                tool={tool}
                selected={selected}
                cleaning={cleaning}
                done={done}
                locked={running}
                onToggle={screen.toggle}
              />
            ))}
          </div>
        </>
      ) : (
        <ScanPrompt
          icon={ToolsIcon}
          title="Scan Development Tools"
          text='Click "Scan All" to discover caches from Xcode, Android Studio, Docker, and virtual machines.'
        />
      )}

      {pending && (
        <ConfirmDialog
          title="Clean selected caches?"
          message={cleanMessage(pending.length)}
          paths={pending}
          totalSize={tickedSize(paths, new Set(pending), pathKey, pathSize)}
          confirmLabel="Clean"
          onCancel={screen.cancelPending}
          onConfirm={screen.confirmPending}
        />
      )}
    </div>
  );
}

interface ToolCardProps {
  tool: DevToolInfo;
  selected: ReadonlySet<string>;
  cleaning: ReadonlySet<string>;
  done: ReadonlySet<string>;
  locked: boolean;
  onToggle: (path: string) => void;
}

function ToolCard({ tool, selected, cleaning, done, locked, onToggle }: ToolCardProps) {
  const name = toolName(tool.tool);
  const cachePaths = tool.cache_paths ?? [];
  return (
    <section className="tool-card" aria-label={name}>
      <header className="tool-card__head">
        <div className="tool-card__heading">
          <div className="tool-card__title-line">
            <h2 className="tool-card__title">{name}</h2>
            <InstalledTag installed={tool.is_installed} missing="Not found" />
          </div>
        </div>
        <span className="tool-card__size">{formatSize(tool.total_size)}</span>
      </header>
      {cachePaths.length === 0 ? (
        <p className="tool-card__empty muted">No caches found</p>
      ) : (
        <ul className="path-list">
          {cachePaths.map((p) => (
            <li key={p.path}>
              <PathRow
                path={p.path}
                description={p.description}
                size={p.size_bytes}
                checked={selected.has(p.path)}
                tickable={canTick(p)}
                locked={locked}
                cleaning={cleaning.has(p.path)}
                done={done.has(p.path)}
                onToggle={onToggle}
                tagText={p.safe_to_clean ? 'safe' : null}
                tagClass="tag tag--ok"
              />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
