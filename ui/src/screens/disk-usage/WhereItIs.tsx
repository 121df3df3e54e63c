import { useId, useRef, useState } from 'react';
import '../../components/ConfirmDialog.css';
import { RevealIcon } from '../../components/icons';
import { Modal } from '../../components/Modal';
import type { PlatformInfo, UsageNode } from '../../lib/records';

interface WhereItIsProps {
  node: UsageNode;
  /** Why the file manager could not show it, as the back end said. */
  reason: string;
  platform: PlatformInfo | null;
  onClose: () => void;
}

type Copy = 'idle' | 'copied' | 'selected';

/** The sentence the dialog opens with. */
export function whereItIsMessage(node: UsageNode, platform: PlatformInfo | null): string {
  const fileManager = platform?.file_manager ?? 'file manager';
  // "file manager" is a kind of program, "Finder" the one program of its system.
  return fileManager === 'file manager'
    ? `No file manager could show ${node.name} on this machine. It is here:`
    : `${fileManager} could not show ${node.name}. It is here:`;
}

/**
 * What Reveal shows when no file manager can (a browser talking to a server with no
 * desktop): where the item is, with its path to copy. Without the clipboard (a page
 * that is not a secure context, or a refusal) the path is selected for the user to
 * copy with the keyboard.
 */
export function WhereItIs({ node, reason, platform, onClose }: WhereItIsProps) {
  const titleId = useId();
  const messageId = useId();
  const pathItem = useRef<HTMLLIElement>(null);
  const [copy, setCopy] = useState<Copy>('idle');
  const keys = platform?.platform === 'macos' ? '⌘C' : 'Ctrl+C';

  const selectPath = () => {
    const item = pathItem.current;
    const selection = window.getSelection();
    if (!item || !selection) return;
    selection.removeAllRanges();
    selection.selectAllChildren(item);
  };

  const copyPath = async () => {
    try {
      if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
      await navigator.clipboard.writeText(node.path);
      setCopy('copied');
    } catch {
      selectPath();
      setCopy('selected');
    }
  };

  return (
    <Modal labelledBy={titleId} describedBy={messageId} onDismiss={onClose} className="confirm">
      <div className="confirm__head">
        <span className="confirm__icon">
          <RevealIcon size={22} />
        </span>
        <h2 id={titleId} className="confirm__title">
          Where it is
        </h2>
      </div>
      <p id={messageId} className="confirm__message">
        {whereItIsMessage(node, platform)}
      </p>
      <ul className="confirm__paths" aria-label="Location">
        <li ref={pathItem} title={node.path}>
          {node.path}
        </li>
      </ul>
      <p className="confirm__note">{reason}</p>
      <p className="muted" role="status">
        {copy === 'copied' ? 'Path copied.' : copy === 'selected' ? `Path selected: press ${keys} to copy it.` : ''}
      </p>
      <div className="confirm__actions">
        <button type="button" className="btn btn--ghost" onClick={onClose}>
          Close
        </button>
        <button type="button" className="btn btn--primary" onClick={() => void copyPath()} data-autofocus>
          Copy path
        </button>
      </div>
    </Modal>
  );
}
