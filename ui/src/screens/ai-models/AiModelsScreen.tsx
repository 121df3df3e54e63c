import { useCallback, useMemo } from 'react';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { ErrorNotice } from '../../components/ErrorNotice';
import { AiIcon } from '../../components/icons';
import { PageHeader } from '../../components/PageHeader';
import { VirtualList } from '../../components/VirtualList';
import { formatSize } from '../../lib/format';
import { invoke } from '../../lib/ipc';
import type { AiScanResult, AiToolInfo, CleanResult, DevToolCachePath } from '../../lib/records';
import { foundLine, tickedInOrder, tickedSize } from '../caches/model';
import { FoundLine, InstalledTag, PathRow, ScanPrompt, ScreenActions } from '../caches/parts';
import { useCacheScreen } from '../caches/useCacheScreen';
import { allTicked, categoryTagClass, cleanMessage, listedModels, toolName, withToolToggled } from './model';

/** Row height of a model; a tool's list shows at most MODEL_ROWS_SHOWN rows and scrolls beyond. */
const MODEL_ROW_HEIGHT = 58;
const MODEL_ROWS_SHOWN = 8;

async function cleanModel(path: string): Promise<void> {
  const result = await invoke<CleanResult>('clean_ai_model_path', { path, dryRun: false });
  if (result?.errors?.length) throw result.errors;
}

const pathKey = (m: DevToolCachePath) => m.path;
const pathSize = (m: DevToolCachePath) => m.size_bytes;

export function AiModelsScreen() {
  const screen = useCacheScreen<AiScanResult>({
    scanCommand: 'scan_ai_models',
    cleanOne: cleanModel,
    rescan: 'always',
  });
  const { result, scanning, scanError, selected, setSelected, cleaning, done, running, pending } = screen;
  const tools = useMemo(() => result?.tools ?? [], [result]);
  const models = useMemo(() => listedModels(tools), [tools]);
  const ticked = tickedSize(models, selected, pathKey, pathSize);

  const toggleTool = useCallback(
    (toolModels: readonly DevToolCachePath[]) => setSelected((set) => withToolToggled(set, toolModels)),
    [setSelected],
  );

  const actions = (
    <ScreenActions
      scanLabel="Scan All"
      scanning={scanning}
      running={running}
      count={selected.size}
      size={ticked}
      onScan={() => void screen.scan()}
      onClean={() => screen.requestClean(tickedInOrder(models, selected, pathKey))}
    />
  );

  return (
    <div className="screen">
      <PageHeader title="AI Models" subtitle="Reclaim space from local LLM & diffusion model artifacts" actions={actions} />

      {scanError !== null && <ErrorNotice text={scanError} />}

      {result ? (
        <>
          <FoundLine text={foundLine(result.total_size, tools.length, 'tools', result.scan_duration_ms)} />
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
        </>
      ) : (
        <ScanPrompt
          icon={AiIcon}
          title="Scan AI Models"
          text='Click "Scan All" to discover downloaded models from Ollama, LM Studio, the Hugging Face cache (MLX, paroquant, diffusers), and ComfyUI.'
        />
      )}

      {pending && (
        <ConfirmDialog
          title="Delete selected models?"
          message={cleanMessage(pending.length)}
          paths={pending}
          totalSize={tickedSize(models, new Set(pending), pathKey, pathSize)}
          confirmLabel="Delete"
          onCancel={screen.cancelPending}
          onConfirm={screen.confirmPending}
        />
      )}
    </div>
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
  return (
    <section className="tool-card" aria-label={name}>
      <header className="tool-card__head">
        <div className="tool-card__heading">
          <div className="tool-card__title-line">
            <h2 className="tool-card__title">{name}</h2>
            <InstalledTag installed={tool.is_installed} missing="Not found" />
          </div>
        </div>
        {models.length > 0 && (
          <button type="button" className="btn btn--small btn--ghost" onClick={() => onToggleAll(models)} disabled={locked}>
            {allTicked(models, selected) ? 'Deselect all' : 'Select all'}
          </button>
        )}
        <span className="tool-card__size">{formatSize(tool.total_size)}</span>
      </header>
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
    </section>
  );
}
