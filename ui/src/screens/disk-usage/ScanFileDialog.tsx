import { useId, useState, type FormEvent } from 'react';
import '../../components/ConfirmDialog.css';
import { FolderIcon } from '../../components/icons';
import { Modal } from '../../components/Modal';
import './scan-files.css';

export type ScanFileMode = 'open' | 'save';

const WORDS: Record<ScanFileMode, { title: string; text: string; button: string }> = {
  open: {
    title: 'Open scan file',
    text: 'The path of a scan saved by Brimlock, ncdu (-o) or gdu (-o), on the machine Brimlock runs on; gzip-compressed files too.',
    button: 'Open',
  },
  save: {
    title: 'Save scan',
    text: 'Where to write the shown scan, in the format ncdu and gdu read (-f). An existing file is not replaced.',
    button: 'Save',
  },
};

/**
 * A path typed by hand, where the page has no file chooser of its own (a browser talking to
 * `brimlock serve`): a file picked in the browser would tell the page its name, not its path.
 */
export function ScanFileDialog({
  mode,
  suggested,
  onSubmit,
  onCancel,
}: {
  mode: ScanFileMode;
  suggested: string;
  onSubmit: (path: string) => void;
  onCancel: () => void;
}) {
  const titleId = useId();
  const textId = useId();
  const [path, setPath] = useState(suggested);
  const words = WORDS[mode];
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (path.trim() !== '') onSubmit(path.trim());
  };
  return (
    <Modal labelledBy={titleId} describedBy={textId} onDismiss={onCancel} className="confirm">
      <form onSubmit={submit}>
        <div className="confirm__head">
          <span className="confirm__icon">
            <FolderIcon size={22} />
          </span>
          <h2 id={titleId} className="confirm__title">
            {words.title}
          </h2>
        </div>
        <p id={textId} className="confirm__message">
          {words.text}
        </p>
        <input
          className="scan-file__input"
          aria-label="Scan file path"
          value={path}
          placeholder="/path/to/scan.json"
          onChange={(event) => setPath(event.target.value)}
          data-autofocus
        />
        <div className="confirm__actions">
          <button type="button" className="btn btn--ghost" onClick={onCancel}>
            Cancel
          </button>
          <button type="submit" className="btn btn--primary" disabled={path.trim() === ''}>
            {words.button}
          </button>
        </div>
      </form>
    </Modal>
  );
}
