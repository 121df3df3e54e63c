import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import './Modal.css';

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

interface ModalProps {
  labelledBy: string;
  describedBy?: string;
  /** Called on Escape and on a click on the dimmed background; omit to ignore both. */
  onDismiss?: () => void;
  /** The backdrop style: "dim" for confirmations, "blur" for the welcome dialog. */
  backdrop?: 'dim' | 'blur';
  className?: string;
  children: ReactNode;
}

/**
 * A modal dialog: focus moves into it on open, Tab cycles inside it, and focus
 * goes back to where it was when it closes.
 */
export function Modal({ labelledBy, describedBy, onDismiss, backdrop = 'dim', className, children }: ModalProps) {
  const panel = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const root = panel.current;
    const preferred = root?.querySelector<HTMLElement>('[data-autofocus]');
    (preferred ?? root?.querySelector<HTMLElement>(FOCUSABLE) ?? root)?.focus();
    return () => previous?.focus?.();
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape' && onDismiss) {
      event.stopPropagation();
      onDismiss();
      return;
    }
    if (event.key !== 'Tab' || !panel.current) return;
    const items = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div
      className={`modal-backdrop modal-backdrop--${backdrop}`}
      data-testid="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onDismiss?.();
      }}
    >
      <div
        ref={panel}
        className={`modal ${className ?? ''}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        {children}
      </div>
    </div>
  );
}
