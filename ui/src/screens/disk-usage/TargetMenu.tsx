import { useEffect, useId, useRef, useState } from 'react';
import {
  CheckIcon,
  ChevronDownIcon,
  ExternalDiskIcon,
  FolderIcon,
  HomeIcon,
  InternalDiskIcon,
  NetworkDiskIcon,
  ProjectsIcon,
  SystemDiskIcon,
} from '../../components/icons';
import type { Target } from './model';

interface TargetMenuProps {
  targets: readonly Target[];
  chosen: Target | null;
  disabled: boolean;
  onChoose: (path: string) => void;
}

/** The home, a project folder, a plain folder, or a volume by its kind (as the sidebar draws them). */
export function TargetIcon({ target, size = 16 }: { target: Target; size?: number }) {
  // Named on the drawing, so that what it shows can be told without looking at its strokes.
  const icon = target.kind === 'disk' ? `disk-${target.diskType ?? 'internal'}` : target.kind;
  switch (target.kind) {
    case 'home':
      return <HomeIcon size={size} data-icon={icon} />;
    case 'project':
      return <ProjectsIcon size={size} data-icon={icon} />;
    case 'folder':
      return <FolderIcon size={size} data-icon={icon} />;
    case 'disk':
      if (target.diskType === 'system') return <SystemDiskIcon size={size} data-icon={icon} />;
      if (target.diskType === 'external') return <ExternalDiskIcon size={size} data-icon={icon} />;
      if (target.diskType === 'network') return <NetworkDiskIcon size={size} data-icon={icon} />;
      return <InternalDiskIcon size={size} data-icon="disk-internal" />;
  }
}

/**
 * The folder or volume to scan, as a drop-down. It closes on a click anywhere
 * outside it and on Escape, like a native menu, and stays shut during a scan.
 */
export function TargetMenu({ targets, chosen, disabled, onChoose }: TargetMenuProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const listId = useId();
  const shown = open && !disabled;

  useEffect(() => {
    if (!shown) return;
    const onPointer = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      setOpen(false);
      button.current?.focus();
    };
    document.addEventListener('mousedown', onPointer);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [shown]);

  const choose = (path: string) => {
    onChoose(path);
    setOpen(false);
    button.current?.focus();
  };

  return (
    <div className="target-menu" ref={root}>
      <button
        ref={button}
        type="button"
        className="btn btn--ghost target-menu__button"
        aria-label={`Scan target: ${chosen ? chosen.label : 'none'}`}
        aria-haspopup="listbox"
        aria-expanded={shown}
        aria-controls={shown ? listId : undefined}
        title={chosen?.label}
        disabled={disabled}
        onClick={() => setOpen((was) => !was)}
      >
        {chosen && <TargetIcon target={chosen} />}
        <span className="target-menu__label">{chosen ? chosen.label : 'Choose a target'}</span>
        <ChevronDownIcon size={16} />
      </button>
      {shown && (
        <div className="target-menu__popup">
          {targets.length === 0 ? (
            <p className="target-menu__empty muted">No targets available</p>
          ) : (
            <ul id={listId} className="target-menu__list" role="listbox" aria-label="Scan targets">
              {targets.map((target) => {
                const selected = target.path === chosen?.path;
                return (
                  <li
                    key={`${target.kind}:${target.path}`}
                    role="option"
                    aria-selected={selected}
                    className={`target-menu__option${selected ? ' target-menu__option--selected' : ''}`}
                    tabIndex={0}
                    onClick={() => choose(target.path)}
                    onKeyDown={(event) => {
                      if (event.key === 'Enter' || event.key === ' ') {
                        event.preventDefault();
                        choose(target.path);
                      }
                    }}
                  >
                    <TargetIcon target={target} />
                    <span className="target-menu__label">{target.label}</span>
                    {selected && <CheckIcon size={14} />}
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
