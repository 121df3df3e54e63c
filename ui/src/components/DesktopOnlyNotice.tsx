import { WarningIcon } from './icons';

/** Said by screens that change the user's files or settings when no desktop back end is there. */
export function DesktopOnlyNotice({ text }: { text: string }) {
  return (
    <div className="notice notice--warning" role="status">
      <WarningIcon size={18} />
      <span className="notice__text">{text}</span>
    </div>
  );
}
