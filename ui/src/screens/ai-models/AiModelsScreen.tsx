import { useCallback, useMemo } from 'react';
import { CacheScreen } from '../../components/cache-screen/CacheScreen';
import { KeepButton, type KeptRow } from '../../components/cache-screen/KeptGroup';
import { foundLine, TOOL_NOUN } from '../../components/cache-screen/model';
import { FoundLine, PathRow, ToolCard } from '../../components/cache-screen/parts';
import { useCacheScreen } from '../../components/cache-screen/useCacheScreen';
import { AiIcon } from '../../components/icons';
import { VirtualList } from '../../components/VirtualList';
import { invoke } from '../../lib/ipc';
import { ALL_KEPT_TEXT, HOLDS_KEPT_TEXT, splitKept, type KeepList } from '../../lib/keepList';
import type { AiToolInfo, DevToolCachePath } from '../../lib/records';
import { recordClean } from '../../lib/scanStore';
import { MODEL_NOUN, allTicked, categoryTagClass, cleanMessage, listedModels, toolName, withToolToggled } from './model';
import './ai-models.css';

/** Row height of a model; a tool's list shows at most MODEL_ROWS_SHOWN rows and scrolls beyond. */
const MODEL_ROW_HEIGHT = 58;
const MODEL_ROWS_SHOWN = 8;

async function cleanModel(path: string, trashDir: string | null): Promise<number> {
  const result = await invoke('clean_ai_model_path', { path, dryRun: false });
  // What did go leaves every kept scan, a failure of the rest notwithstanding.
  recordClean(result, trashDir);
  if (result.errors.length) throw result.errors;
  return result.bytes_freed;
}

const pathKey = (m: DevToolCachePath) => m.path;
const pathSize = (m: DevToolCachePath) => m.size_bytes;

export function AiModelsScreen() {
  const screen = useCacheScreen({
    scanCommand: 'scan_ai_models',
    cleanOne: cleanModel,
    rescan: 'always',
  });
  const { result, selected, setSelected, cleaning, done, running, keepList } = screen;
  const tools = useMemo(() => result?.tools ?? [], [result]);
  const { listed: models, kept } = useMemo(() => splitKept(listedModels(tools), pathKey, keepList.kept), [tools, keepList.kept]);
  const keptRows = useMemo<KeptRow[]>(
    () => kept.map(({ item, by }) => ({ path: item.path, size: item.size_bytes, description: item.description, by })),
    [kept],
  );

  const toggleTool = useCallback(
    (toolModels: readonly DevToolCachePath[]) => setSelected((set) => withToolToggled(set, toolModels)),
    [setSelected],
  );

  return (
    <CacheScreen
      title="AI Models"
      subtitle="Reclaim space from local LLM & diffusion model artifacts"
      state={screen}
      items={models}
      itemKey={pathKey}
      itemSize={pathSize}
      scanLabel="Scan All"
      prompt={{
        icon: AiIcon,
        title: 'Scan AI Models',
        text: 'Click "Scan All" to discover downloaded models from Ollama, LM Studio, the Hugging Face cache (MLX, paroquant, diffusers), and ComfyUI.',
      }}
      confirm={{ title: 'Delete selected models?', message: cleanMessage, confirmLabel: 'Delete' }}
      noun={MODEL_NOUN}
      kept={keptRows}
      summary={(scan) => <FoundLine text={foundLine(scan.total_size, tools.length, TOOL_NOUN, scan.scan_duration_ms)} />}
    >
      {() => (
        <div className="card-list">
          {tools.map((tool) => (
            <AiToolCard
              key={tool.tool}
              tool={tool}
              selected={selected}
              cleaning={cleaning}
              done={done}
              locked={running}
              keepList={keepList}
              onToggle={screen.toggle}
              onToggleAll={toggleTool}
            />
          ))}
        </div>
      )}
    </CacheScreen>
  );
}

interface AiToolCardProps {
  tool: AiToolInfo;
  selected: ReadonlySet<string>;
  cleaning: ReadonlySet<string>;
  done: ReadonlySet<string>;
  locked: boolean;
  keepList: KeepList;
  onToggle: (path: string) => void;
  onToggleAll: (models: readonly DevToolCachePath[]) => void;
}

function AiToolCard({ tool, selected, cleaning, done, locked, keepList, onToggle, onToggleAll }: AiToolCardProps) {
  const name = toolName(tool.tool);
  // Kept models are listed apart, under every card; a folder holding one is listed but cannot go.
  const models = (tool.models ?? []).filter((m) => keepList.statusOf(m.path)?.kind !== 'kept');
  const offered = models.filter((m) => keepList.statusOf(m.path) === null);
  const rows = Math.min(models.length, MODEL_ROWS_SHOWN);
  const selectAll = offered.length > 0 && (
    <button type="button" className="btn btn--small btn--ghost" onClick={() => onToggleAll(offered)} disabled={locked}>
      {allTicked(offered, selected) ? 'Deselect all' : 'Select all'}
    </button>
  );
  return (
    <ToolCard name={name} installed={tool.is_installed} missing="Not found" size={tool.total_size} action={selectAll}>
      {models.length === 0 ? (
        <p className="tool-card__empty muted">{(tool.models ?? []).length === 0 ? 'No models found' : ALL_KEPT_TEXT}</p>
      ) : (
        // A Hugging Face cache can hold hundreds of models: only the rows in view are drawn.
        <div className="model-list" style={{ height: rows * MODEL_ROW_HEIGHT }}>
          <VirtualList<DevToolCachePath>
            label={`${name} models`}
            items={models}
            rowHeight={MODEL_ROW_HEIGHT}
            fallbackHeight={MODEL_ROWS_SHOWN * MODEL_ROW_HEIGHT}
            getKey={(m) => m.path}
            renderRow={(m) => (
              <PathRow
                path={m.path}
                description={m.description}
                size={m.size_bytes}
                checked={selected.has(m.path)}
                tickable
                locked={locked}
                cleaning={cleaning.has(m.path)}
                done={done.has(m.path)}
                onToggle={onToggle}
                tagText={m.category}
                tagClass={categoryTagClass(m.category)}
                heldBack={keepList.statusOf(m.path) !== null ? HOLDS_KEPT_TEXT : null}
                keep={<KeepButton path={m.path} keepList={keepList} disabled={locked || cleaning.has(m.path)} />}
              />
            )}
          />
        </div>
      )}
    </ToolCard>
  );
}
