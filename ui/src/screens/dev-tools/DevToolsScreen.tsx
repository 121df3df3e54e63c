import { useMemo } from 'react';
import { CacheScreen } from '../../components/cache-screen/CacheScreen';
import { KeepButton, type KeptRow } from '../../components/cache-screen/KeptGroup';
import { foundLine, TOOL_NOUN } from '../../components/cache-screen/model';
import { FoundLine, PathRow, ToolCard } from '../../components/cache-screen/parts';
import { useCacheScreen } from '../../components/cache-screen/useCacheScreen';
import { ToolsIcon, WarningIcon } from '../../components/icons';
import { invoke } from '../../lib/ipc';
import { ALL_KEPT_TEXT, HOLDS_KEPT_TEXT, splitKept, type KeepList } from '../../lib/keepList';
import type { DevToolCachePath, DevToolInfo } from '../../lib/records';
import { recordClean } from '../../lib/scanStore';
import { CACHE_NOUN, canKeep, canTick, cleanMessage, listedPaths, serviceText, toolName } from './model';

async function cleanDevToolCache(path: string, trashDir: string | null): Promise<number> {
  const result = await invoke('clean_devtool_cache', { path, dryRun: false });
  // What did go leaves every kept scan, a failure of the rest notwithstanding.
  recordClean(result, trashDir);
  if (result.errors.length) throw result.errors;
  return result.bytes_freed;
}

const pathKey = (p: DevToolCachePath) => p.path;
const pathSize = (p: DevToolCachePath) => p.size_bytes;

export function DevToolsScreen() {
  const screen = useCacheScreen({
    scanCommand: 'scan_devtools',
    cleanOne: cleanDevToolCache,
    rescan: 'always',
  });
  const { result, selected, cleaning, done, running, keepList } = screen;
  const tools = useMemo(() => result?.tools ?? [], [result]);
  const { listed: paths, kept } = useMemo(() => splitKept(listedPaths(tools), pathKey, keepList.kept), [tools, keepList.kept]);
  const keptRows = useMemo<KeptRow[]>(
    () => kept.map(({ item, by }) => ({ path: item.path, size: item.size_bytes, description: item.description, by })),
    [kept],
  );

  return (
    <CacheScreen
      title="Dev Tools"
      subtitle="Deep cleaning for heavy development environments"
      state={screen}
      items={paths}
      itemKey={pathKey}
      itemSize={pathSize}
      scanLabel="Scan All"
      prompt={{
        icon: ToolsIcon,
        title: 'Scan Development Tools',
        text: 'Click "Scan All" to discover caches from Xcode, Android Studio, Docker, and virtual machines.',
      }}
      confirm={{ title: 'Clean selected caches?', message: cleanMessage, confirmLabel: 'Clean' }}
      noun={CACHE_NOUN}
      kept={keptRows}
      summary={(scan) => <FoundLine text={foundLine(scan.total_size, tools.length, TOOL_NOUN, scan.scan_duration_ms)} />}
    >
      {() => (
        <div className="card-list">
          {tools.map((tool) => (
            <DevToolCard
              key={tool.tool}
              tool={tool}
              selected={selected}
              cleaning={cleaning}
              done={done}
              locked={running}
              keepList={keepList}
              onToggle={screen.toggle}
            />
          ))}
        </div>
      )}
    </CacheScreen>
  );
}

interface DevToolCardProps {
  tool: DevToolInfo;
  selected: ReadonlySet<string>;
  cleaning: ReadonlySet<string>;
  done: ReadonlySet<string>;
  locked: boolean;
  keepList: KeepList;
  onToggle: (path: string) => void;
}

function DevToolCard({ tool, selected, cleaning, done, locked, keepList, onToggle }: DevToolCardProps) {
  // Kept locations are listed apart, under every card.
  const cachePaths = (tool.cache_paths ?? []).filter((p) => keepList.statusOf(p.path)?.kind !== 'kept');
  const service = serviceText(tool);
  return (
    <ToolCard name={toolName(tool.tool)} installed={tool.is_installed} missing="Not found" size={tool.total_size}>
      {service && (
        <p className="tool-card__service" role="note">
          <WarningIcon size={14} />
          {service}
        </p>
      )}
      {cachePaths.length === 0 ? (
        <p className="tool-card__empty muted">{(tool.cache_paths ?? []).length === 0 ? 'No caches found' : ALL_KEPT_TEXT}</p>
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
                heldBack={keepList.statusOf(p.path) !== null ? HOLDS_KEPT_TEXT : null}
                keep={canKeep(p) && <KeepButton path={p.path} keepList={keepList} disabled={locked || cleaning.has(p.path)} />}
              />
            </li>
          ))}
        </ul>
      )}
    </ToolCard>
  );
}
