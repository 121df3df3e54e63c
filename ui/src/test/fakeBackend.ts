// A stand-in for the back end behind lib/ipc, for screen tests:
//   vi.mock('<path>/lib/ipc', () => import('<path>/test/fakeBackend').then((m) => m.ipcModule));
// Commands answer through handlers set per test; a command without one rejects,
// so an unexpected call shows up as a failure instead of passing silently.
import { act } from '@testing-library/react';
import type * as Ipc from '../lib/ipc';
import type { KeptPath } from '../lib/records';

type Handler = (args: Record<string, unknown>) => unknown;

/** The home folder "~/" stands for in the fake keep list. */
export const FAKE_HOME = '/Users/me';

/** A keep-list entry as the back end answers it: "~/" expanded, and there on disk unless told. */
export function keptPath(path: string, exists = true): KeptPath {
  const resolved = path.startsWith('~/') ? `${FAKE_HOME}${path.slice(1)}` : path.replace(/(.)\/+$/, '$1');
  return { path, resolved, exists };
}

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

class FakeBackend {
  shell = true;
  /** Hosted by the native window (its own dialogs) rather than served to a browser. */
  window = false;
  connectionLost = false;
  calls: Call[] = [];
  /**
   * What the keep-list commands answer from, unless a test answers them itself: every screen
   * that offers removals asks for the list as it opens. Changed by keep_path and stop_keeping_path.
   */
  kept: KeptPath[] = [];
  private handlers = new Map<string, Handler>();
  private listeners = new Map<string, Set<(payload: unknown) => void>>();
  private connectionWatchers = new Set<(lost: boolean) => void>();

  constructor() {
    this.answerKeepList();
  }

  reset(): void {
    this.shell = true;
    this.window = false;
    this.connectionLost = false;
    this.calls = [];
    this.handlers.clear();
    this.listeners.clear();
    this.connectionWatchers.clear();
    this.kept = [];
    this.answerKeepList();
  }

  /** The keep-list commands, over `kept`, with the back end's refusals of a path that is not absolute. */
  private answerKeepList(): void {
    const list = () => this.kept.map((entry) => ({ ...entry }));
    const pathOf = (args: Record<string, unknown>) => (typeof args.path === 'string' ? args.path : '');
    this.on('get_kept_paths', list);
    this.on('keep_path', (args: Record<string, unknown>) => {
      const path = pathOf(args);
      if (path === '') throw 'Cannot keep an empty path';
      if (!path.startsWith('/') && !path.startsWith('~/')) throw `Cannot keep a relative path: ${path}`;
      const entry = keptPath(path);
      if (!this.kept.some((k) => k.resolved === entry.resolved)) this.kept.push(entry);
      return list();
    });
    this.on('stop_keeping_path', (args: Record<string, unknown>) => {
      const gone = keptPath(pathOf(args)).resolved;
      this.kept = this.kept.filter((k) => k.resolved !== gone && k.path !== pathOf(args));
      return list();
    });
  }

  /** Tells the page its server stopped answering (or answers again). */
  setConnectionLost(lost: boolean): void {
    this.connectionLost = lost;
    act(() => {
      for (const watcher of [...this.connectionWatchers]) watcher(lost);
    });
  }

  /** Answers `command` with a value, or with what the function returns (throw to fail). */
  on(command: string, answer: Handler | unknown): this {
    this.handlers.set(command, typeof answer === 'function' ? (answer as Handler) : () => answer);
    return this;
  }

  callsOf(command: string): Array<Record<string, unknown>> {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** Delivers an event to the page, inside act so React settles its updates. */
  emit(event: string, payload: unknown): void {
    act(() => {
      for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
    });
  }

  // The same calls as the real module, so a screen cannot use one the fake lacks.
  // Answers are handed over as the test wrote them, without the real module's checks.
  readonly ipc: Pick<typeof Ipc, 'isShell' | 'isWindow' | 'invoke' | 'listen' | 'watchConnection' | 'isConnectionLost'> = {
    isShell: (): boolean => this.shell,
    isWindow: (): boolean => this.shell && this.window,
    invoke: async (command, args) => {
      const record = (args ?? {}) as Record<string, unknown>;
      this.calls.push({ command, args: record });
      const handler = this.handlers.get(command);
      if (!handler) throw `unexpected command ${command}`;
      return (await handler(record)) as never;
    },
    listen: (event, handler) => {
      const entry = handler as (payload: unknown) => void;
      let set = this.listeners.get(event);
      if (!set) {
        set = new Set();
        this.listeners.set(event, set);
      }
      set.add(entry);
      return () => {
        this.listeners.get(event)?.delete(entry);
      };
    },
    isConnectionLost: (): boolean => this.connectionLost,
    watchConnection: (handler) => {
      this.connectionWatchers.add(handler);
      return () => {
        this.connectionWatchers.delete(handler);
      };
    },
  };
}

export const backend = new FakeBackend();
export const ipcModule = backend.ipc;
