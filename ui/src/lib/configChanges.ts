// Screens that are open at the same time keep their own copy of the configuration view.
// Whoever changes the configuration through a command that answers the new view (the
// first-run folder step, for one) hands it on here, so an open Dashboard is not left
// showing a setup it no longer has.
import type { ConfigView } from './records';

type Watcher = (view: ConfigView) => void;

const watchers = new Set<Watcher>();

export function announceConfig(view: ConfigView): void {
  for (const watcher of [...watchers]) watcher(view);
}

/** Calls `watcher` with every configuration view announced until the returned function is called. */
export function watchConfig(watcher: Watcher): () => void {
  watchers.add(watcher);
  return () => {
    watchers.delete(watcher);
  };
}
