import { Link, useLocation } from 'react-router-dom';
import { EMPTY_TRASH_ROUTE, emptyTrashText, type RemovalWords } from '../lib/removalWords';
import { refreshTrashFigure } from '../lib/trashFigure';

export interface RemovalNoticeProps {
  text: string;
  tone?: 'success' | 'info' | 'warning';
  words: RemovalWords;
  /** Something of this run went to the Trash: its space comes back only once that is emptied. */
  trashed: boolean;
}

/** The result of a removal, with the way to the Trash when the space is still held there. */
export function RemovalNotice({ text, tone = 'success', words, trashed }: RemovalNoticeProps) {
  // On the screen that empties the Trash a link would lead nowhere: the hint stays, as text.
  const here = useLocation().pathname === EMPTY_TRASH_ROUTE;
  return (
    <div className={`notice notice--${tone}`} role="status">
      <span className="notice__text">{text}</span>
      {trashed &&
        (here ? (
          <span className="notice__hint">{emptyTrashText(words)}</span>
        ) : (
          // The System screen then opens with the Trash as it is now, what this run moved included.
          <Link className="notice__link" to={EMPTY_TRASH_ROUTE} onClick={() => void refreshTrashFigure()}>
            {emptyTrashText(words)}
          </Link>
        ))}
    </div>
  );
}
