import { useCallback, useMemo, type ComponentType } from 'react';
import { CacheScreen } from '../../components/cache-screen/CacheScreen';
import { KeepButton, type KeptRow } from '../../components/cache-screen/KeptGroup';
import { foundLine } from '../../components/cache-screen/model';
import { FoundLine } from '../../components/cache-screen/parts';
import { useCacheScreen } from '../../components/cache-screen/useCacheScreen';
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
import { formatSize } from '../../lib/format';
import { invoke } from '../../lib/ipc';
import { HOLDS_KEPT_TEXT, type KeepList } from '../../lib/keepList';
import type { SystemCategoryResult } from '../../lib/records';
import { recordClean, recordTrashEmptied, TRASH_CATEGORY } from '../../lib/scanStore';
import { useFreshTrashFigure } from '../../lib/trashFigure';
import {
  CATEGORY_NOUN,
  categoriesSize,
  categoryView,
  cleanMessage,
  deletesForGood,
  emptyingNote,
  itemCountText,
  offersKeep,
  previewPaths,
  REVIEW_TEXT,
  type CategoryView,
} from './model';
import './system-caches.css';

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

async function cleanCategory(category: string, trashDir: string | null): Promise<number> {
  const result = await invoke('clean_system_category', { category, dryRun: false });
  // Told to the kept scans before a failure is counted: what did go is gone all the same.
  // The Trash category is emptied for good, unless the answer says its items were moved into
  // the Trash again (the Trash setting on macOS), which leaves the Trash as full as it was.
  if (category === TRASH_CATEGORY && !result.items_trashed) recordTrashEmptied(result);
  else recordClean(result, trashDir);
  // Items that could not be removed are reported inside the answer; count them as a failure too.
  if (result.errors.length) throw result.errors;
  return result.bytes_freed;
}

const categoryKey = (c: SystemCategoryResult) => c.category;
const categorySize = (c: SystemCategoryResult) => c.size_bytes;

export function SystemCachesScreen() {
  // A Trash figure that changes elsewhere left unknown is measured again, never shown stale.
  useFreshTrashFigure();
  const screen = useCacheScreen({
    scanCommand: 'scan_system',
    cleanOne: cleanCategory,
    deletesForGood,
    rescan: 'always',
  });
  const { result, selected, cleaning, done, running, keepList } = screen;
  const categories = useMemo(() => result?.categories ?? [], [result]);
  const views = useMemo(() => categories.map((c) => categoryView(c, keepList.kept)), [categories, keepList.kept]);
  const keptRows = useMemo<KeptRow[]>(
    () =>
      views.flatMap((view) =>
        view.kept.map(({ item, by }) => ({ path: item.path, size: item.size_bytes, description: item.description, by })),
      ),
    [views],
  );
  // The dialog names the categories rather than their ids.
  const categoryNames = useCallback(
    (keys: string[]) => categories.filter((c) => keys.includes(c.category)).map((c) => c.name),
    [categories],
  );

  return (
    <CacheScreen
      title="System Caches"
      subtitle="Clean system logs, caches, old downloads, and more"
      state={screen}
      items={categories}
      itemKey={categoryKey}
      itemSize={categorySize}
      keysSize={(keys) => categoriesSize(categories, keys, keepList.kept)}
      scanLabel="Scan System"
      prompt={{
        icon: CacheIcon,
        title: 'Scan System Caches',
        text: 'Click "Scan System" to discover system logs, browser caches, iOS backups, old downloads, and more.',
      }}
      confirm={{
        title: 'Clean selected caches?',
        message: cleanMessage,
        confirmLabel: 'Clean',
        describe: categoryNames,
        forGoodNote: emptyingNote,
      }}
      noun={CATEGORY_NOUN}
      kept={keptRows}
      summary={(scan) => (
        <FoundLine text={foundLine(scan.total_size, categories.length, CATEGORY_NOUN, scan.scan_duration_ms)} />
      )}
    >
      {() => (
        <div className="system-grid">
          {views.map((view) => (
            <CategoryCard
              key={view.category.category}
              view={view}
              checked={selected.has(view.category.category)}
              cleaning={cleaning.has(view.category.category)}
              done={done.has(view.category.category)}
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

interface CategoryCardProps {
  view: CategoryView;
  checked: boolean;
  cleaning: boolean;
  done: boolean;
  locked: boolean;
  keepList: KeepList;
  onToggle: (id: string) => void;
}

function CategoryCard({ view, checked, cleaning, done, locked, keepList, onToggle }: CategoryCardProps) {
  const { category } = view;
  const CategoryIcon = CATEGORY_ICON[category.category] ?? InternalDiskIcon;
  const { shown, moreText } = previewPaths(view.listed);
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
        {category.review && (
          <span className="tag tag--warn" title="Your own files: look them over before cleaning">
            {REVIEW_TEXT}
          </span>
        )}
        <span className="system-card__size">{formatSize(view.freeSize)}</span>
      </label>
      <p className="system-card__desc muted">{category.description}</p>
      <div className="system-card__status">
        <span>{itemCountText(category)}</span>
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
              {keepList.statusOf(p.path) !== null && <span className="tag tag--kept">{HOLDS_KEPT_TEXT}</span>}
              <span className="system-card__path-size">{formatSize(p.size_bytes)}</span>
              {offersKeep(p.path) && <KeepButton path={p.path} keepList={keepList} disabled={locked} />}
            </li>
          ))}
          {moreText && <li className="system-card__more">{moreText}</li>}
        </ul>
      )}
    </section>
  );
}
