// Pieces the four cache screens draw alike; Dev Artifacts borrows the header buttons.
import { memo, type ComponentType, type ReactNode } from 'react';
import { CheckIcon, RefreshIcon, Spinner, TrashIcon } from '../icons';
import { formatSize } from '../../lib/format';
import { isShell } from '../../lib/ipc';
import { ScanStamp } from '../ScanStamp';
import './cache-screen.css';

export function ScanButton({
  label,
  scanning,
  disabled,
  onClick,
}: {
  label: string;
  scanning: boolean;
  disabled: boolean;
  onClick: () => void;
}) {
  return (
    <button type="button" className="btn btn--ghost" onClick={onClick} disabled={disabled}>
      {scanning ? <Spinner size={14} /> : <RefreshIcon size={16} />}
      {scanning ? 'Scanning...' : label}
    </button>
  );
}

/**
 * "Clean Selected (size)". With nothing ticked it is left out, or, where the
 * header should not change shape (Dev Artifacts), shown disabled.
 */
export function CleanSelectedButton({
  count,
  size,
  disabled,
  onClick,
  whenNone = 'hide',
}: {
  count: number;
  size: number;
  disabled: boolean;
  onClick: () => void;
  whenNone?: 'hide' | 'disable';
}) {
  if (count === 0 && whenNone === 'hide') return null;
  return (
    <button type="button" className="btn btn--primary" onClick={onClick} disabled={disabled || count === 0}>
      <TrashIcon size={16} />
      {`Clean Selected (${formatSize(size)})`}
    </button>
  );
}

/** The header buttons of every cache screen: scan, and clean what is ticked. */
export function ScreenActions({
  scanLabel,
  scanning,
  running,
  count,
  size,
  scannedAt,
  onScan,
  onClean,
}: {
  scanLabel: string;
  scanning: boolean;
  /** When the result on screen was scanned; null before the first scan. */
  scannedAt: number | null;
  running: boolean;
  count: number;
  size: number;
  onScan: () => void;
  onClean: () => void;
}) {
  return (
    <>
      <ScanStamp at={scannedAt} />
      <ScanButton label={scanLabel} scanning={scanning} disabled={scanning || running || !isShell()} onClick={onScan} />
      <CleanSelectedButton count={count} size={size} disabled={running || scanning} onClick={onClean} />
    </>
  );
}

/** What a screen shows before its first scan. */
export function ScanPrompt({ icon: PromptIcon, title, text }: { icon: ComponentType<{ size?: number }>; title: string; text: string }) {
  return (
    <div className="empty">
      <span className="empty__icon">
        <PromptIcon size={40} />
      </span>
      <h2 className="empty__title">{title}</h2>
      <p className="muted">{text}</p>
    </div>
  );
}

/** The line under the header once a scan has answered. */
export function FoundLine({ text }: { text: string }) {
  return (
    <p className="found-line" role="status">
      {text}
    </p>
  );
}

export function InstalledTag({ installed, missing }: { installed: boolean; missing: string }) {
  return <span className={`tag ${installed ? 'tag--ok' : ''}`}>{installed ? 'Installed' : missing}</span>;
}

export interface ToolCardProps {
  /** The card's heading, also its region name. */
  name: string;
  installed: boolean;
  /** The tag's text when the tool is not installed. */
  missing: string;
  /** The tool's total, drawn at the end of the head. */
  size: number;
  /** A symbol before the heading. */
  emoji?: string;
  /** Facts under the heading. */
  meta?: ReactNode;
  /** A button between the heading and the size. */
  action?: ReactNode;
  /** The card's body: its locations, or a line saying there are none. */
  children: ReactNode;
}

/** One tool or package manager: a head with its name, installed tag and total, then its locations. */
export function ToolCard({ name, installed, missing, size, emoji, meta, action, children }: ToolCardProps) {
  return (
    <section className="tool-card" aria-label={name}>
      <header className="tool-card__head">
        {emoji !== undefined && (
          <span className="tool-card__emoji" aria-hidden="true">
            {emoji}
          </span>
        )}
        <div className="tool-card__heading">
          <div className="tool-card__title-line">
            <h2 className="tool-card__title">{name}</h2>
            <InstalledTag installed={installed} missing={missing} />
          </div>
          {meta !== undefined && <div className="tool-card__meta">{meta}</div>}
        </div>
        {action}
        <span className="tool-card__size">{formatSize(size)}</span>
      </header>
      {children}
    </section>
  );
}

export interface PathRowProps {
  path: string;
  description: string;
  size: number;
  checked: boolean;
  /** Whether this item can be ticked at all (zero-size caches and Docker objects cannot). */
  tickable: boolean;
  /** Ticks are held while a run goes on. */
  locked: boolean;
  cleaning: boolean;
  done: boolean;
  onToggle: (path: string) => void;
  /** A short tag after the description ("safe", a model's category), with its class. */
  tagText?: string | null;
  tagClass?: string;
  /** Drawn after the size (the per-path clean button on Package Caches). */
  trailing?: ReactNode;
  /**
   * Why the keep list holds this item back although it is listed ("holds a kept item"): it
   * cannot be ticked, and the reason shows as a tag.
   */
  heldBack?: string | null;
  /** The row's "Keep" button, for an item that can still be removed. */
  keep?: ReactNode;
}

function RowMark({ path, checked, tickable, locked, cleaning, done, onToggle }: Omit<PathRowProps, 'description' | 'size'>) {
  if (cleaning) return <Spinner size={16} label={`Cleaning ${path}`} />;
  if (done) {
    return (
      <span className="row-mark row-mark--ok" role="img" aria-label="Cleaned">
        <CheckIcon size={16} />
      </span>
    );
  }
  return (
    <input
      type="checkbox"
      className="checkbox"
      checked={checked && tickable}
      disabled={!tickable || locked}
      aria-label={path}
      onChange={() => onToggle(path)}
    />
  );
}

/** One location: its tick box, description and tags, the full path and the size. */
export const PathRow = memo(function PathRow(props: PathRowProps) {
  const { path, description, size, checked, locked, tagText, tagClass = 'tag', trailing, heldBack, keep } = props;
  const tickable = props.tickable && !heldBack;
  const actions = trailing || keep;
  // A label, so a click anywhere on the row toggles its box; buttons inside it keep their own clicks.
  return (
    <label
      className={`path-row${checked && tickable ? ' path-row--checked' : ''}${!tickable || locked ? ' path-row--locked' : ''}${actions ? ' path-row--with-action' : ''}`}
      title={path}
    >
      <span className="path-row__mark">
        <RowMark {...props} tickable={tickable} />
      </span>
      <span className="path-row__main">
        <span className="path-row__line">
          <span className="path-row__desc">{description}</span>
          {tagText && <span className={tagClass}>{tagText}</span>}
          {heldBack && <span className="tag tag--kept">{heldBack}</span>}
        </span>
        <span className="path-row__path">{path}</span>
      </span>
      <span className="path-row__size">{formatSize(size)}</span>
      {actions && (
        <span className="path-row__actions">
          {keep}
          {trailing}
        </span>
      )}
    </label>
  );
});
