import { useCallback, useMemo, type ComponentType } from 'react';
import { CacheScreen } from '../../components/cache-screen/CacheScreen';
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
import type { SystemCategoryResult } from '../../lib/records';
import { CATEGORY_NOUN, categoriesSize, cleanMessage, deletesForGood, emptyingNote, itemCountText, previewPaths } from './model';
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

async function cleanCategory(category: string): Promise<number> {
  const result = await invoke('clean_system_category', { category, dryRun: false });
  // Items that could not be removed are reported inside the answer; count them as a failure too.
  if (result.errors.length) throw result.errors;
  return result.bytes_freed;
}

const categoryKey = (c: SystemCategoryResult) => c.category;
const categorySize = (c: SystemCategoryResult) => c.size_bytes;

export function SystemCachesScreen() {
  const screen = useCacheScreen({
    scanCommand: 'scan_system',
    cleanOne: cleanCategory,
    deletesForGood,
    rescan: 'always',
  });
  const { result, selected, cleaning, done, running } = screen;
  const categories = useMemo(() => result?.categories ?? [], [result]);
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
      keysSize={(keys) => categoriesSize(categories, keys)}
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
      summary={(scan) => (
        <FoundLine text={foundLine(scan.total_size, categories.length, CATEGORY_NOUN, scan.scan_duration_ms)} />
      )}
    >
      {() => (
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
      )}
    </CacheScreen>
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
              <span className="system-card__path-size">{formatSize(p.size_bytes)}</span>
            </li>
          ))}
          {moreText && <li className="system-card__more">{moreText}</li>}
        </ul>
      )}
    </section>
  );
}
