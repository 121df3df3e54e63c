import { useMemo, type ComponentType } from 'react';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { ErrorNotice } from '../../components/ErrorNotice';
import {
  BrowserIcon,
  CacheIcon,
  CheckIcon,
  ChipIcon,
  DownloadIcon,
  InternalDiskIcon,
  LogIcon,
  MailIcon,
  PhoneIcon,
  Spinner,
  TrashIcon,
  UserFolderIcon,
} from '../../components/icons';
import { PageHeader } from '../../components/PageHeader';
import { formatSize } from '../../lib/format';
import { invoke } from '../../lib/ipc';
import type { CleanResult, SystemCategoryResult, SystemScanResult } from '../../lib/records';
import { foundLine, tickedInOrder, tickedSize } from '../caches/model';
import { FoundLine, ScanPrompt, ScreenActions } from '../caches/parts';
import { useCacheScreen } from '../caches/useCacheScreen';
import { cleanMessage, previewPaths } from './model';

const CATEGORY_ICON: Record<string, ComponentType<{ size?: number }>> = {
  user_cache: UserFolderIcon,
  system_cache: ChipIcon,
  browser_caches: BrowserIcon,
  system_logs: LogIcon,
  ios_backups: PhoneIcon,
  trash: TrashIcon,
  downloads_old: DownloadIcon,
  mail_caches: MailIcon,
};

async function cleanCategory(category: string): Promise<void> {
  const result = await invoke<CleanResult>('clean_system_category', { category, dryRun: false });
  // Items that could not be removed are reported inside the answer; count them as a failure too.
  if (result?.errors?.length) throw result.errors;
}

const categoryKey = (c: SystemCategoryResult) => c.category;
const categorySize = (c: SystemCategoryResult) => c.size_bytes;

export function SystemCachesScreen() {
  const screen = useCacheScreen<SystemScanResult>({
    scanCommand: 'scan_system',
    cleanOne: cleanCategory,
    rescan: 'always',
  });
  const { result, scanning, scanError, selected, cleaning, done, running, pending } = screen;
  const categories = useMemo(() => result?.categories ?? [], [result]);
  const ticked = tickedSize(categories, selected, categoryKey, categorySize);

  const actions = (
    <ScreenActions
      scanLabel="Scan System"
      scanning={scanning}
      running={running}
      count={selected.size}
      size={ticked}
      onScan={() => void screen.scan()}
      onClean={() => screen.requestClean(tickedInOrder(categories, selected, categoryKey))}
    />
  );

  const pendingCategories = pending ? categories.filter((c) => pending.includes(c.category)) : [];

  return (
    <div className="screen">
      <PageHeader title="System Caches" subtitle="Clean system logs, caches, old downloads, and more" actions={actions} />

      {scanError !== null && <ErrorNotice text={scanError} />}

      {result ? (
        <>
          <FoundLine text={foundLine(result.total_size, categories.length, 'categories', result.scan_duration_ms)} />
          <div className="system-grid">
            {categories.map((category) => (
              <CategoryCard
                key={category.category}
                category={category}
                checked={selected.has(category.category)}
                cleaning={cleaning.has(category.category)}
                done={done.has(category.category)}
                locked={running}
                onToggle={screen.toggle}
              />
            ))}
          </div>
        </>
      ) : (
        <ScanPrompt
          icon={CacheIcon}
          title="Scan System Caches"
          text='Click "Scan System" to discover system logs, browser caches, iOS backups, old downloads, and more.'
        />
      )}

      {pending && (
        <ConfirmDialog
          title="Clean selected caches?"
          message={cleanMessage(pending.length)}
          paths={pendingCategories.map((c) => c.name)}
          totalSize={tickedSize(pendingCategories, new Set(pending), categoryKey, categorySize)}
          confirmLabel="Clean"
          onCancel={screen.cancelPending}
          onConfirm={screen.confirmPending}
        />
      )}
    </div>
  );
}

interface CategoryCardProps {
  category: SystemCategoryResult;
  checked: boolean;
  cleaning: boolean;
  done: boolean;
  locked: boolean;
  onToggle: (id: string) => void;
}

function CategoryCard({ category, checked, cleaning, done, locked, onToggle }: CategoryCardProps) {
  const CategoryIcon = CATEGORY_ICON[category.category] ?? InternalDiskIcon;
  const { shown, moreText } = previewPaths(category);
  return (
    <section className={`system-card${checked ? ' system-card--checked' : ''}`} aria-label={category.name}>
      <label className="system-card__head">
        <input
          type="checkbox"
          className="checkbox"
          checked={checked}
          disabled={locked}
          aria-label={category.name}
          onChange={() => onToggle(category.category)}
        />
        <span className="system-card__icon">
          <CategoryIcon size={20} />
        </span>
        <span className="system-card__name">{category.name}</span>
        <span className="system-card__size">{formatSize(category.size_bytes)}</span>
      </label>
      <p className="system-card__desc muted">{category.description}</p>
      <div className="system-card__status">
        <span>{`${category.item_count} items`}</span>
        {cleaning && (
          <span className="system-card__cleaning">
            <Spinner size={12} />
            Cleaning...
          </span>
        )}
        {done && !cleaning && (
          <span className="row-mark row-mark--ok" role="img" aria-label="Cleaned">
            <CheckIcon size={14} />
          </span>
        )}
      </div>
      {shown.length > 0 && (
        <ul className="system-card__paths">
          {shown.map((p) => (
            <li key={p.path} title={p.path}>
              <span className="system-card__path-desc">{p.description}</span>
              <span className="system-card__path-size">{formatSize(p.size_bytes)}</span>
            </li>
          ))}
          {moreText && <li className="system-card__more">{moreText}</li>}
        </ul>
      )}
    </section>
  );
}
