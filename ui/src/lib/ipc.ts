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
 */
import { errorText } from './errorText';
import { SseParser } from './sse';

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

type Handler = (payload: unknown) => void;

const listeners = new Map<string, Set<Handler>>();
let memoryToken: string | null = null;
let nativeHooked = false;
let stream: AbortController | null = null;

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

/** Runs a back-end command. Rejects with the command's error string. */
export async function invoke<T>(command: string, args?: object): Promise<T> {
  const argsJson = JSON.stringify(args ?? {});
  const bridge = nativeBridge();
  if (bridge) {
    try {
      return (await bridge.invoke(command, argsJson)) as T;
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
    throw errorText(error);
  }
  if (response.status !== 200) throw httpErrorText(response, body);
  try {
    return (body === '' ? null : JSON.parse(body)) as T;
  } catch (error) {
    throw `Unreadable answer to ${command}: ${errorText(error)}`;
  }
}

function dispatch(event: string, payload: unknown): void {
  const handlers = listeners.get(event);
  if (!handlers) return;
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

async function readEventStream(token: string, signal: AbortSignal): Promise<void> {
  const response = await fetch('/events', {
    headers: { [TOKEN_HEADER]: token, Accept: 'text/event-stream' },
    cache: 'no-store',
    signal,
  });
  if (!response.ok || !response.body) return;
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
    while (!controller.signal.aborted) {
      const token = readToken();
      if (token === null) break;
      try {
        await readEventStream(token, controller.signal);
      } catch {
        // The connection dropped or was refused; try again after the delay.
      }
      if (controller.signal.aborted) break;
      await sleep(RECONNECT_DELAY_MS, controller.signal);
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
export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  // A wrapper per call, so the same function can be subscribed twice and each
  // unsubscribe removes only its own registration.
  const entry: Handler = (payload) => handler(payload as T);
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
