/**
 * The one module that talks to the back end. Screens call `invoke` and `listen`
 * and never learn which host they are on:
 *
 * - the native window injects `window.__BRIMLOCK__` before the page loads;
 * - `brimlock serve` opens the page at http://127.0.0.1:PORT/#token=<hex>; calls go
 *   to `POST /ipc/<command>` and events arrive on one shared server-sent event
 *   stream at `/events`, both carrying the token in the X-Brimlock-Token header.
 *
 * Every failure reaches the caller as a rejected promise holding one error string.
 *
 * A served page also watches its server: when a call cannot reach it, or the event
 * stream drops and cannot be opened again, `watchConnection` tells the frame, which says
 * Brimlock is no longer running rather than leaving every screen to fail on its own.
 *
 * Answers and event payloads are checked against the records they should be before
 * any screen sees them. A back end that changed a record's shape makes the call
 * reject (and the event be dropped) with a line naming the command and the field,
 * "scan_system: answer.categories[2].size_bytes: expected number, got nothing",
 * rather than leaving an undefined to surface deep inside a screen.
 */
import { errorText } from './errorText';
import {
  aiScanResultShape,
  appInfoShape,
  appSizesShape,
  archiveConfigShape,
  archivedProjectEntryShape,
  archiveProgressShape,
  archiveStatusShape,
  cleanCompletedEventShape,
  cleanProgressEventShape,
  cleanResultShape,
  cleanStartedEventShape,
  configViewShape,
  devToolScanResultShape,
  diskInfoShape,
  folderAccessShape,
  exportedUsageShape,
  groupSizeEventShape,
  importedUsageShape,
  keptPathShape,
  loginItemShape,
  packageCleanOutcomeShape,
  packageScanResultShape,
  platformInfoShape,
  projectDirSuggestionShape,
  projectGitStatusEventShape,
  projectSizeEventShape,
  projectTreeEntryShape,
  pushResultShape,
  recipeResultShape,
  recipeShape,
  remnantGroupShape,
  scanResultShape,
  scheduleRunResultShape,
  scheduleStatusShape,
  systemScanResultShape,
  usageNodeShape,
  usageScanProgressShape,
} from './records';
import { arrayOf, boolean, nothing, nullable, number, ShapeError, string, type Shape, type ShapeOf } from './shape';
import { SseParser } from './sse';

/** Every command the UI calls, with the shape of its answer. */
const ANSWERS = {
  get_config: configViewShape,
  set_onboarding_completed: nothing,
  check_full_disk_access: boolean,
  open_full_disk_access_settings: nothing,
  request_standard_folders: arrayOf(folderAccessShape),
  get_user_disks: arrayOf(diskInfoShape),
  scan_dev: arrayOf(scanResultShape),
  clean_artifacts: cleanResultShape,
  cancel_cleanup: nothing,
  scan_system: systemScanResultShape,
  clean_system_category: cleanResultShape,
  scan_packages: packageScanResultShape,
  clean_package_cache: packageCleanOutcomeShape,
  scan_devtools: devToolScanResultShape,
  clean_devtool_cache: cleanResultShape,
  scan_ai_models: aiScanResultShape,
  clean_ai_model_path: cleanResultShape,
  get_home_dir: string,
  get_platform_info: platformInfoShape,
  scan_usage: usageNodeShape,
  cancel_usage_scan: nothing,
  get_usage_subtree: usageNodeShape,
  trash_usage_item: number,
  reveal_in_finder: nothing,
  suggest_project_dirs: arrayOf(projectDirSuggestionShape),
  add_project_dir: configViewShape,
  remove_project_dir: configViewShape,
  add_excluded_dir: configViewShape,
  remove_excluded_dir: configViewShape,
  set_archive_dir: configViewShape,
  clear_archive_dir: configViewShape,
  get_archive_config: archiveConfigShape,
  save_archive_config: nothing,
  get_archive_status: archiveStatusShape,
  list_recipes: arrayOf(recipeShape),
  estimate_recipe: recipeResultShape,
  run_recipe_cmd: recipeResultShape,
  get_schedule_status_cmd: scheduleStatusShape,
  enable_schedule_cmd: nothing,
  disable_schedule_cmd: nothing,
  run_schedule_now: scheduleRunResultShape,
  list_projects_tree: arrayOf(projectTreeEntryShape),
  calculate_project_size: nothing,
  calculate_group_size: nothing,
  check_git_status: nothing,
  auto_commit_project: string,
  push_project_all: arrayOf(pushResultShape),
  open_project_in_finder: nothing,
  delete_project: nothing,
  list_archived_projects: arrayOf(archivedProjectEntryShape),
  archive_projects: arrayOf(string),
  restore_projects: arrayOf(string),
  list_apps: arrayOf(appInfoShape),
  get_app_sizes: appSizesShape,
  trash_app: nothing,
  find_remnants: arrayOf(remnantGroupShape),
  trash_remnants: cleanResultShape,
  choose_file: nullable(string),
  import_usage_file: importedUsageShape,
  export_usage_file: exportedUsageShape,
  get_login_item: loginItemShape,
  set_login_item: loginItemShape,
  get_kept_paths: arrayOf(keptPathShape),
  keep_path: arrayOf(keptPathShape),
  stop_keeping_path: arrayOf(keptPathShape),
} satisfies Record<string, Shape<unknown>>;

/** Events whose payload is a record. Others ("disks-changed", "trigger-scan") only signal. */
const EVENT_PAYLOADS = {
  'clean-started': cleanStartedEventShape,
  'clean-progress': cleanProgressEventShape,
  'clean-completed': cleanCompletedEventShape,
  'usage-scan-progress': usageScanProgressShape,
  'project-size-calculated': projectSizeEventShape,
  'group-size-calculated': groupSizeEventShape,
  'project-git-status': projectGitStatusEventShape,
  'archive-progress': archiveProgressShape,
} satisfies Record<string, Shape<unknown>>;

export type Command = keyof typeof ANSWERS;
export type Answer<C extends Command> = ShapeOf<(typeof ANSWERS)[C]>;
export type EventPayload<E extends string> = E extends keyof typeof EVENT_PAYLOADS
  ? ShapeOf<(typeof EVENT_PAYLOADS)[E]>
  : unknown;

/** The answer's shape; a command without one is refused before it is sent. */
function answerShape<C extends Command>(command: C): Shape<Answer<C>> {
  if (!Object.hasOwn(ANSWERS, command)) throw `${command}: no check is known for this command's answer`;
  return ANSWERS[command] as Shape<Answer<C>>;
}

/** The checked answer, or the one line that says which field of which command is off. */
function checkedAnswer<T>(command: string, shape: Shape<T>, answer: unknown): T {
  try {
    return shape(answer, 'answer');
  } catch (error) {
    if (!(error instanceof ShapeError)) throw error;
    const text = `${command}: ${error.message}`;
    console.error('Unexpected answer from the back end:', text);
    throw text;
  }
}

/** Whether an event's payload is what its listeners expect; a wrong one is reported and dropped. */
function payloadFits(event: string, payload: unknown): boolean {
  if (!Object.hasOwn(EVENT_PAYLOADS, event)) return true;
  try {
    EVENT_PAYLOADS[event as keyof typeof EVENT_PAYLOADS](payload, 'payload');
    return true;
  } catch (error) {
    if (!(error instanceof ShapeError)) throw error;
    console.error('Unexpected event from the back end:', `${event}: ${error.message}`);
    return false;
  }
}

/** What the native shell injects into the page. */
export interface NativeBridge {
  /** Runs a command; resolves with its JSON result, rejects with its error. */
  invoke(command: string, argsJson: string): Promise<unknown>;
  /** Registers the page's single receiver of every event the back end emits. */
  listen(handler: (event: string, payload: unknown) => void): void;
}

declare global {
  interface Window {
    __BRIMLOCK__?: NativeBridge;
  }
}

const TOKEN_KEY = 'brimlock-token';
const TOKEN_HEADER = 'X-Brimlock-Token';
const RECONNECT_DELAY_MS = 1000;
/** Reconnections refused in a row before the server counts as gone (one may be a blip). */
const FAILED_RECONNECTS_LOST = 2;
/** Once the server is gone, it is looked for again this much less often. */
const LOST_RETRY_FACTOR = 5;

type Handler = (payload: unknown) => void;

const listeners = new Map<string, Set<Handler>>();
let memoryToken: string | null = null;
let nativeHooked = false;
let stream: AbortController | null = null;
let connectionLost = false;
const connectionWatchers = new Set<(lost: boolean) => void>();

function setConnectionLost(lost: boolean): void {
  if (lost === connectionLost) return;
  connectionLost = lost;
  for (const watcher of [...connectionWatchers]) {
    try {
      watcher(lost);
    } catch (error) {
      console.error('Connection watcher failed:', error);
    }
  }
}

/** Whether the server of a served page has stopped answering. */
export function isConnectionLost(): boolean {
  return connectionLost;
}

/**
 * Calls `handler` with true when the server of a served page can no longer be reached,
 * and with false when it answers again. The native window never loses its back end.
 */
export function watchConnection(handler: (lost: boolean) => void): () => void {
  connectionWatchers.add(handler);
  return () => {
    connectionWatchers.delete(handler);
  };
}

function nativeBridge(): NativeBridge | undefined {
  const bridge = typeof window === 'undefined' ? undefined : window.__BRIMLOCK__;
  if (bridge && typeof bridge.invoke === 'function' && typeof bridge.listen === 'function') {
    return bridge;
  }
  return undefined;
}

function readToken(): string | null {
  if (memoryToken) return memoryToken;
  try {
    memoryToken = window.sessionStorage.getItem(TOKEN_KEY);
  } catch {
    // Storage can be unavailable (private modes, some custom schemes); the
    // in-memory copy still serves this page.
  }
  return memoryToken;
}

/**
 * Moves the token from the URL fragment into session storage and resets the
 * fragment to "#/", so the token never shows in the address bar or in history and
 * the hash router starts at the dashboard. A reload finds it in storage again.
 */
function captureToken(): void {
  const fragment = window.location.hash.replace(/^#/, '');
  if (!fragment.startsWith('token=')) return;
  const token = new URLSearchParams(fragment).get('token');
  if (!token) return;
  memoryToken = token;
  try {
    window.sessionStorage.setItem(TOKEN_KEY, token);
  } catch {
    // See readToken.
  }
  const { pathname, search } = window.location;
  window.history.replaceState(window.history.state, '', `${pathname}${search}#/`);
}

if (typeof window !== 'undefined') captureToken();

/** True when a back end is reachable: the native window or `brimlock serve`. */
export function isShell(): boolean {
  return nativeBridge() !== undefined || readToken() !== null;
}

/** True inside the native window, which alone offers its own dialogs (`choose_file`). */
export function isWindow(): boolean {
  return nativeBridge() !== undefined;
}

function httpErrorText(response: Response, body: string): string {
  try {
    const parsed: unknown = JSON.parse(body);
    if (parsed !== null && parsed !== '') return errorText(parsed);
  } catch {
    // Not JSON (a proxy or server page): fall through to the raw text.
  }
  const text = body.trim();
  return text !== '' ? text : `${response.status} ${response.statusText}`.trim();
}

/** Runs a back-end command. Rejects with the command's error string, or when its answer is not the record it should be. */
export async function invoke<C extends Command>(command: C, args?: object): Promise<Answer<C>> {
  const shape = answerShape(command);
  return checkedAnswer(command, shape, await send(command, args));
}

async function send(command: string, args: object | undefined): Promise<unknown> {
  const argsJson = JSON.stringify(args ?? {});
  const bridge = nativeBridge();
  if (bridge) {
    try {
      return await bridge.invoke(command, argsJson);
    } catch (error) {
      throw errorText(error);
    }
  }

  const token = readToken();
  if (token === null) throw 'Not connected to the Brimlock desktop application';

  let response: Response;
  let body: string;
  try {
    response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', [TOKEN_HEADER]: token },
      body: argsJson,
    });
    body = await response.text();
  } catch (error) {
    // fetch only rejects when nothing answered: the server is not there any more.
    setConnectionLost(true);
    throw errorText(error);
  }
  setConnectionLost(false);
  if (response.status !== 200) throw httpErrorText(response, body);
  try {
    return body === '' ? null : JSON.parse(body);
  } catch (error) {
    throw `Unreadable answer to ${command}: ${errorText(error)}`;
  }
}

function dispatch(event: string, payload: unknown): void {
  const handlers = listeners.get(event);
  if (!handlers || !payloadFits(event, payload)) return;
  // Copy: a handler may unsubscribe (itself or another) while we iterate.
  for (const handler of [...handlers]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`Listener for "${event}" failed:`, error);
    }
  }
}

function dispatchMessage(data: string): void {
  let message: unknown;
  try {
    message = JSON.parse(data);
  } catch {
    console.warn('Ignoring malformed event message:', data);
    return;
  }
  if (message !== null && typeof message === 'object') {
    const { event, payload } = message as { event?: unknown; payload?: unknown };
    if (typeof event === 'string') dispatch(event, payload ?? null);
  }
}

function sleep(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    signal.addEventListener(
      'abort',
      () => {
        clearTimeout(timer);
        resolve();
      },
      { once: true },
    );
  });
}

/** Reads the stream until it ends; `onOpen` runs once the server has accepted it. */
async function readEventStream(token: string, signal: AbortSignal, onOpen: () => void): Promise<void> {
  const response = await fetch('/events', {
    headers: { [TOKEN_HEADER]: token, Accept: 'text/event-stream' },
    cache: 'no-store',
    signal,
  });
  // A refusal (a server that does not know this page's key) counts as a failed attempt.
  if (!response.ok || !response.body) return;
  onOpen();
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const parser = new SseParser(dispatchMessage);
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return;
    parser.push(decoder.decode(value, { stream: true }));
  }
}

/** Keeps one event stream open until it is aborted, reconnecting after drops. */
function openEventStream(): void {
  const controller = new AbortController();
  stream = controller;
  void (async () => {
    let failures = 0;
    while (!controller.signal.aborted) {
      const token = readToken();
      if (token === null) break;
      let opened = false;
      try {
        await readEventStream(token, controller.signal, () => {
          opened = true;
          failures = 0;
          setConnectionLost(false);
        });
      } catch {
        // The connection dropped or was refused; try again after the delay.
      }
      if (controller.signal.aborted) break;
      if (!opened) {
        failures += 1;
        if (failures >= FAILED_RECONNECTS_LOST) setConnectionLost(true);
      }
      await sleep(RECONNECT_DELAY_MS * (connectionLost ? LOST_RETRY_FACTOR : 1), controller.signal);
    }
    if (stream === controller) stream = null;
  })();
}

function ensureEventSource(): void {
  const bridge = nativeBridge();
  if (bridge) {
    if (!nativeHooked) {
      bridge.listen(dispatch);
      nativeHooked = true;
    }
    return;
  }
  if (stream === null && readToken() !== null) openEventStream();
}

/**
 * Calls `handler` with the payload of every `event` until the returned function
 * is called. The HTTP event stream opens with the first listener and closes when
 * the last one leaves.
 */
export function listen<E extends string>(event: E, handler: (payload: EventPayload<E>) => void): () => void {
  // A wrapper per call, so the same function can be subscribed twice and each
  // unsubscribe removes only its own registration.
  const entry: Handler = (payload) => handler(payload as EventPayload<E>);
  let handlers = listeners.get(event);
  if (!handlers) {
    handlers = new Set();
    listeners.set(event, handlers);
  }
  handlers.add(entry);
  ensureEventSource();

  let active = true;
  return () => {
    if (!active) return;
    active = false;
    const current = listeners.get(event);
    current?.delete(entry);
    if (current && current.size === 0) listeners.delete(event);
    if (listeners.size === 0 && stream !== null) {
      stream.abort();
      stream = null;
    }
  };
}
