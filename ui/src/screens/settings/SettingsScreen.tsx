import { useId, useState, type ReactNode } from 'react';
import { FolderAccessList } from '../../components/FolderAccessList';
import { ErrorNotice } from '../../components/ErrorNotice';
import { FolderIcon, Spinner, TrashIcon, WarningIcon } from '../../components/icons';
import { DesktopOnlyNotice } from '../../components/DesktopOnlyNotice';
import { PageHeader } from '../../components/PageHeader';
import { isShell } from '../../lib/ipc';
import type { KeepList } from '../../lib/keepList';
import type { ConfigView, CustomKindView, DirEntryView } from '../../lib/records';
import {
  archivePlaceholder,
  archiveSummary,
  maxDepthText,
  MAX_BATCH,
  MIN_BATCH,
  onOff,
  steppedBatch,
} from './model';
import { useLoginItem } from './useLoginItem';
import { useSettings, type Access } from './useSettings';
import './settings.css';

const ACCESS_TEXT: Record<Access, string> = {
  unknown: 'Checking…',
  granted: 'Granted',
  denied: 'Not granted — scans may miss protected folders',
};

function Section({ title, text, children }: { title: string; text?: string; children: ReactNode }) {
  const id = useId();
  return (
    <section className="panel settings-section" aria-labelledby={id}>
      <h2 id={id} className="settings-section__title">
        {title}
      </h2>
      {text && <p className="settings-section__text">{text}</p>}
      {children}
    </section>
  );
}

/** One setting: its name and what it does on the left, its value or control on the right. */
function SettingRow({ title, description, children }: { title: string; description: string; children: (labelId: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="setting-row">
      <div className="setting-row__text">
        <span id={id} className="setting-row__title">
          {title}
        </span>
        <span className="setting-row__description">{description}</span>
      </div>
      <div className="setting-row__control">{children(id)}</div>
    </div>
  );
}

/** A path field whose button (or Enter) hands over the trimmed text; the field empties once it is taken. */
function PathField({
  label,
  placeholder,
  button,
  disabled,
  onSubmit,
}: {
  label: string;
  placeholder: string;
  button: string;
  disabled: boolean;
  onSubmit: (path: string) => Promise<boolean>;
}) {
  const [text, setText] = useState('');
  const path = text.trim();
  const submit = async () => {
    if (path === '' || disabled) return;
    if (await onSubmit(path)) setText('');
  };
  return (
    <form
      className="path-field"
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      <input
        type="text"
        className="path-field__input"
        aria-label={label}
        placeholder={placeholder}
        value={text}
        onChange={(event) => setText(event.target.value)}
        spellCheck={false}
        autoComplete="off"
      />
      <button type="submit" className="btn btn--primary" disabled={disabled || path === ''}>
        {button}
      </button>
    </form>
  );
}

function DirList({
  label,
  entries,
  empty,
  showMissing,
  disabled,
  onRemove,
}: {
  label: string;
  entries: readonly DirEntryView[];
  empty: string;
  showMissing: boolean;
  disabled: boolean;
  onRemove: (path: string) => void;
}) {
  if (entries.length === 0) return <p className="settings-empty">{empty}</p>;
  return (
    <ul className="dir-list" aria-label={label}>
      {entries.map((entry, index) => (
        <li key={`${index}:${entry.path}`} className="dir-list__row">
          <FolderIcon size={16} />
          <div className="dir-list__main">
            <span className="dir-list__path" title={entry.expanded}>
              {entry.path}
            </span>
            {showMissing && !entry.exists && (
              <span className="dir-list__missing">
                <WarningIcon size={13} />
                Directory not found on disk
              </span>
            )}
          </div>
          <button
            type="button"
            className="icon-btn dir-list__remove"
            aria-label={`Remove ${entry.path}`}
            title="Remove"
            disabled={disabled}
            onClick={() => onRemove(entry.path)}
          >
            <TrashIcon size={15} />
          </button>
        </li>
      ))}
    </ul>
  );
}

/** The keep list as stored ("~/" kept), each path with "Stop keeping"; one no longer on disk says so. */
function KeptList({ keepList, onStop }: { keepList: KeepList; onStop: (path: string) => void }) {
  if (keepList.kept.length === 0) return <p className="settings-empty">Nothing kept</p>;
  return (
    <ul className="dir-list" aria-label="Kept items">
      {keepList.kept.map((entry) => (
        <li key={entry.path} className="dir-list__row">
          <FolderIcon size={16} />
          <div className="dir-list__main">
            <span className="dir-list__path" title={entry.resolved}>
              {entry.path}
            </span>
            {!entry.exists && (
              <span className="dir-list__missing">
                <WarningIcon size={13} />
                missing
              </span>
            )}
          </div>
          <button
            type="button"
            className="btn btn--small btn--ghost"
            aria-label={`Stop keeping ${entry.path}`}
            disabled={keepList.changing.has(entry.path)}
            onClick={() => onStop(entry.path)}
          >
            Stop keeping
          </button>
        </li>
      ))}
    </ul>
  );
}

export function SettingsScreen() {
  const s = useSettings();
  const header = <PageHeader title="Settings" subtitle="Configure cleaning behavior and locations" />;

  if (!isShell()) {
    return (
      <div className="screen settings">
        {header}
        <DesktopOnlyNotice text="Settings can only be changed in the Brimlock desktop application." />
      </div>
    );
  }

  const { config, archiveConfig, archiveStatus, platform } = s;
  const batch = archiveConfig?.scan_batch_size ?? 3;
  const archiveLocked = archiveConfig === null || s.savingArchive;
  const step = (direction: -1 | 1) => {
    const next = steppedBatch(batch, direction);
    if (next !== null && !archiveLocked) void s.saveArchive({ scan_batch_size: next });
  };

  return (
    <div className="screen settings">
      {header}

      {s.notice && (
        <div className="notice notice--success settings__float" role="status">
          <span className="notice__text">{s.notice}</span>
        </div>
      )}
      {s.error && (
        <ErrorNotice
          text={s.error}
          onDismiss={s.dismissError}
          className="settings__error settings__float"
          linkToSettings={false}
        />
      )}
      {s.platformError && (
        <div className="notice notice--error" role="alert">
          <span className="notice__text">{s.platformError}</span>
        </div>
      )}
      {!s.loaded && (
        <p className="settings__loading" role="status">
          <Spinner size={16} />
          Loading settings...
        </p>
      )}

      {platform?.platform === 'macos' && (
        <Section
          title="Permissions"
          text="Brimlock needs disk access to scan for reclaimable space. Granting Full Disk Access once avoids repeated macOS prompts."
        >
          <div className="settings-access">
            <span className="setting-row__title">Full Disk Access</span>
            <span className={`badge badge--${s.access}`} role="status" aria-label="Full Disk Access">
              {ACCESS_TEXT[s.access]}
            </span>
          </div>
          <div className="button-row">
            <button type="button" className="btn btn--primary" onClick={() => void s.openAccessSettings()}>
              Grant Full Disk Access
            </button>
            <button
              type="button"
              className="btn btn--ghost"
              onClick={() => void s.recheck()}
              disabled={s.checking}
              aria-busy={s.checking}
            >
              {s.checking && <Spinner size={14} />}
              Recheck
            </button>
            <button
              type="button"
              className="btn btn--ghost"
              onClick={() => void s.requestFolders()}
              disabled={s.requesting}
              aria-busy={s.requesting}
            >
              {s.requesting && <Spinner size={14} />}
              Grant access to standard folders
            </button>
          </div>
          {s.folders && <FolderAccessList folders={s.folders} />}
        </Section>
      )}

      <Section
        title="Project Directories"
        text="Add the root directories where you keep your code. Brimlock will scan them recursively for build artifacts to clean."
      >
        <PathField
          label="Project directory"
          placeholder="~/projects"
          button="Add Path"
          disabled={s.working || config === null}
          onSubmit={(path) => s.editDirs('add_project_dir', path, addedText)}
        />
        {config && (
          <DirList
            label="Project directories"
            entries={config.project_dirs}
            empty="No directories configured yet"
            showMissing
            disabled={s.working}
            onRemove={(path) => void s.editDirs('remove_project_dir', path, 'Directory removed')}
          />
        )}
      </Section>

      <Section title="Excluded Folders" text="Folders here are never scanned by any feature.">
        <PathField
          label="Excluded folder"
          placeholder="~/Sensitive"
          button="Add Path"
          disabled={s.working || config === null}
          onSubmit={(path) => s.editDirs('add_excluded_dir', path, 'Excluded folder added')}
        />
        {config && (
          <DirList
            label="Excluded folders"
            entries={config.excluded_dirs}
            empty="No excluded folders"
            showMissing={false}
            disabled={s.working}
            onRemove={(path) => void s.editDirs('remove_excluded_dir', path, 'Excluded folder removed')}
          />
        )}
      </Section>

      <Section
        title="Kept items"
        text="Brimlock never offers these for removal, nor anything inside them or a folder that holds one."
      >
        <PathField label="Path to keep" placeholder="~/Documents/keep-me" button="Keep" disabled={!s.keepList.loaded} onSubmit={s.keep} />
        {s.keepList.error !== null && (
          <ErrorNotice text={s.keepList.error} onDismiss={s.keepList.dismissError} linkToSettings={false} />
        )}
        {s.keepList.loaded && <KeptList keepList={s.keepList} onStop={(path) => void s.stopKeeping(path)} />}
      </Section>

      <Section
        title="Archive Location"
        text="Set the directory where archived projects will be stored. This is typically an external drive or cloud storage folder."
      >
        {config?.archive_dir ? (
          <div className="archive-dir">
            <FolderIcon size={16} />
            <div className="archive-dir__main">
              <span className="archive-dir__path">{config.archive_dir}</span>
              {archiveStatus && (
                <span className={archiveStatus.exists ? 'muted' : 'dir-list__missing'}>{archiveSummary(archiveStatus)}</span>
              )}
            </div>
            <button
              type="button"
              className="icon-btn"
              aria-label="Remove archive location"
              title="Remove"
              disabled={s.working}
              onClick={() => void s.clearArchiveDir()}
            >
              <TrashIcon size={15} />
            </button>
          </div>
        ) : (
          <>
            <PathField
              label="Archive directory"
              placeholder={archivePlaceholder(platform)}
              button="Set Path"
              disabled={s.working || config === null}
              onSubmit={s.setArchiveDir}
            />
            {config && <p className="settings-empty">No archive location configured</p>}
          </>
        )}
      </Section>

      <Section title="Archive Settings" text="Control how projects are scanned and archived.">
        <SettingRow title="Concurrent Scans" description="Number of projects to calculate sizes for in parallel">
          {(labelId) => (
            <div className="stepper" role="group" aria-labelledby={labelId}>
              <button
                type="button"
                className="btn btn--ghost btn--small stepper__button"
                onClick={() => step(-1)}
                disabled={archiveLocked || batch <= MIN_BATCH}
              >
                -
              </button>
              <output className="stepper__value" aria-labelledby={labelId}>
                {batch}
              </output>
              <button
                type="button"
                className="btn btn--ghost btn--small stepper__button"
                onClick={() => step(1)}
                disabled={archiveLocked || batch >= MAX_BATCH}
              >
                +
              </button>
            </div>
          )}
        </SettingRow>
        <SettingRow title="Clean Artifacts Before Archive" description="Remove node_modules, target, venv, etc. before archiving">
          {(labelId) => (
            <ToggleButton
              labelId={labelId}
              on={archiveConfig?.clean_artifacts_before_archive ?? false}
              disabled={archiveLocked}
              onClick={() =>
                archiveConfig &&
                void s.saveArchive({ clean_artifacts_before_archive: !archiveConfig.clean_artifacts_before_archive })
              }
            />
          )}
        </SettingRow>
        <SettingRow title="Compress to ZIP" description="Archive projects as .zip files instead of copying directories">
          {(labelId) => (
            <ToggleButton
              labelId={labelId}
              on={archiveConfig?.compress_to_zip ?? false}
              disabled={archiveLocked}
              onClick={() => archiveConfig && void s.saveArchive({ compress_to_zip: !archiveConfig.compress_to_zip })}
            />
          )}
        </SettingRow>
      </Section>

      {config && (
        <>
          <Section title="Scan Configuration">
            <SettingRow title="Max Depth" description="Recursion limit for folder scanning">
              {(labelId) => <ReadOnly labelId={labelId} text={maxDepthText(config)} />}
            </SettingRow>
            <SettingRow title="Include Hidden" description="Scan directories starting with dot">
              {(labelId) => <ReadOnly labelId={labelId} text={onOff(config.scan.include_hidden)} />}
            </SettingRow>
            <SettingRow
              title="More Project Kinds"
              description="Unity, Unreal, Godot, Zig, Swift, Terraform and more, each only beside its project's files"
            >
              {(labelId) => <ReadOnly labelId={labelId} text={onOff(config.scan.more_kinds)} />}
            </SettingRow>
            <CustomKinds kinds={config.scan.custom_kinds} configPath={config.config_path} />
          </Section>

          <Section title="Safety & Cleanup">
            <SettingRow title="Use Trash" description="Move to Trash instead of delete">
              {(labelId) => <ReadOnly labelId={labelId} text={config.cleanup.use_trash ? 'Trash' : 'Perm Delete'} />}
            </SettingRow>
            <SettingRow title="Confirm Deletion" description="Ask before performing actions">
              {(labelId) => (
                <ReadOnly labelId={labelId} text={config.cleanup.confirm_before_delete ? 'Required' : 'Skipped'} />
              )}
            </SettingRow>
          </Section>

          <p className="settings__source">{`Loaded from: ${config.config_path}`}</p>
        </>
      )}

      {isShell() && <StartAtLogin />}
    </div>
  );
}

/** Starting with the tray at login: the desktop's autostart entry or the login agent. */
function StartAtLogin() {
  const login = useLoginItem();
  return (
    <Section title="Startup">
      <SettingRow title="Start Brimlock at login" description="Opens with only the tray item, showing the free space">
        {(labelId) =>
          login.item ? (
            <ToggleButton labelId={labelId} on={login.item.enabled} disabled={login.busy} onClick={() => void login.toggle()} />
          ) : (
            <ReadOnly labelId={labelId} text={login.error ? 'Unknown' : '…'} />
          )
        }
      </SettingRow>
      {login.item?.enabled && <p className="settings__source">{`Entry: ${login.item.path}`}</p>}
      {login.error && <ErrorNotice text={login.error} />}
    </Section>
  );
}

function ToggleButton({ labelId, on, disabled, onClick }: { labelId: string; on: boolean; disabled: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      className={`btn btn--small toggle${on ? ' toggle--on' : ''}`}
      // A switch, like the schedule's: its text is its state, the setting's title is its name.
      role="switch"
      aria-labelledby={labelId}
      aria-checked={on}
      disabled={disabled}
      onClick={onClick}
    >
      {onOff(on)}
    </button>
  );
}

/** A value the screen shows but does not change. */
/** The notice after adding a project folder; a parent of listed folders took their places. */
export function addedText(view: ConfigView): string {
  const replaced = view.replaced_dirs ?? [];
  if (replaced.length === 0) return 'Directory added successfully';
  const verb = replaced.length === 1 ? 'was' : 'were';
  return `Directory added; it includes ${replaced.join(', ')}, which ${verb} taken off the list`;
}

/** The user's own kinds, read-only: they are written by hand in the configuration file. */
function CustomKinds({ kinds, configPath }: { kinds: CustomKindView[]; configPath: string }) {
  const id = useId();
  return (
    <div className="custom-kinds">
      <div className="setting-row__text">
        <span id={id} className="setting-row__title">
          Custom Kinds
        </span>
        <span className="setting-row__description">
          {'Folders of your own to find beside a marker file. Add them as [[scan.custom_kinds]] with name, dirs and markers in '}
          <code className="custom-kinds__path">{configPath}</code>
        </span>
      </div>
      {kinds.length === 0 ? (
        <p className="muted custom-kinds__none">None</p>
      ) : (
        <ul className="custom-kinds__list" aria-labelledby={id}>
          {kinds.map((kind, i) => (
            <li key={i} className="custom-kinds__item">
              <span className="custom-kinds__name">{kind.name.trim() === '' ? `Kind ${i + 1}` : kind.name}</span>
              <span className="custom-kinds__rule">
                {`Folders ${kind.dirs.join(', ') || '(none)'} beside ${kind.markers.join(', ') || '(no marker)'}`}
              </span>
              {kind.error && (
                <span className="custom-kinds__error" role="alert">
                  {`Scans stop until this is mended: ${kind.error}`}
                </span>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function ReadOnly({ labelId, text }: { labelId: string; text: string }) {
  return (
    <span className="setting-value" role="status" aria-labelledby={labelId}>
      {text}
    </span>
  );
}
