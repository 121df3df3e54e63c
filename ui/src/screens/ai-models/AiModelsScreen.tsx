import { useCallback, useMemo } from 'react';
import { CacheScreen } from '../../components/cache-screen/CacheScreen';
import { foundLine, TOOL_NOUN } from '../../components/cache-screen/model';
import { FoundLine, PathRow, ToolCard } from '../../components/cache-screen/parts';
import { useCacheScreen } from '../../components/cache-screen/useCacheScreen';
import { AiIcon } from '../../components/icons';
import { VirtualList } from '../../components/VirtualList';
import { invoke } from '../../lib/ipc';
import type { AiToolInfo, DevToolCachePath } from '../../lib/records';
import { MODEL_NOUN, allTicked, categoryTagClass, cleanMessage, listedModels, toolName, withToolToggled } from './model';
import './ai-models.css';

/** Row height of a model; a tool's list shows at most MODEL_ROWS_SHOWN rows and scrolls beyond. */
const MODEL_ROW_HEIGHT = 58;
const MODEL_ROWS_SHOWN = 8;

async function cleanModel(path: string): Promise<number> {
  const result = await invoke('clean_ai_model_path', { path, dryRun: false });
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
  const { result, selected, setSelected, cleaning, done, running } = screen;
  const tools = useMemo(() => result?.tools ?? [], [result]);
  const models = useMemo(() => listedModels(tools), [tools]);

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
  onToggle: (path: string) => void;
  onToggleAll: (models: readonly DevToolCachePath[]) => void;
}

function AiToolCard({ tool, selected, cleaning, done, locked, onToggle, onToggleAll }: AiToolCardProps) {
  const name = toolName(tool.tool);
  const models = tool.models ?? [];
  const rows = Math.min(models.length, MODEL_ROWS_SHOWN);
  const selectAll = models.length > 0 && (
    <button type="button" className="btn btn--small btn--ghost" onClick={() => onToggleAll(models)} disabled={locked}>
      {allTicked(models, selected) ? 'Deselect all' : 'Select all'}
    </button>
  );
  return (
    <ToolCard name={name} installed={tool.is_installed} missing="Not found" size={tool.total_size} action={selectAll}>
      {models.length === 0 ? (
        <p className="tool-card__empty muted">No models found</p>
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
              />
            )}
          />
        </div>
      )}
    </ToolCard>
  );
}
