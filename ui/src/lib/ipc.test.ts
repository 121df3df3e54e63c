import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Ipc = typeof import('./ipc');

const TOKEN = 'a1b2c3d4e5f6';

/** Loads a fresh copy of the module, as a page load with the given URL fragment would. */
async function loadWithFragment(fragment: string): Promise<Ipc> {
  window.history.replaceState(null, '', `/${fragment}`);
  vi.resetModules();
  return import('./ipc');
}

function jsonResponse(status: number, body: string, statusText = ''): Response {
  return new Response(body, { status, statusText });
}

/** A response whose body delivers `chunks` one by one and ends when `end` is called. */
function streamResponse(chunks: string[], { keepOpen = false } = {}) {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const encoder = new TextEncoder();
  const body = new ReadableStream<Uint8Array>({
    start(c) {
      controller = c;
      for (const chunk of chunks) c.enqueue(encoder.encode(chunk));
      if (!keepOpen) c.close();
    },
  });
  return { response: new Response(body, { status: 200 }), end: () => controller.close() };
}

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  window.sessionStorage.clear();
  delete window.__BRIMLOCK__;
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('token from the URL fragment', () => {
  it('is kept in session storage and the fragment is reset for the router', async () => {
    const ipc = await loadWithFragment(`#token=${TOKEN}`);
    expect(window.sessionStorage.getItem('brimlock-token')).toBe(TOKEN);
    expect(window.location.hash).toBe('#/');
    expect(window.location.href).not.toContain(TOKEN);
    expect(ipc.isShell()).toBe(true);
  });

  it('is found again in session storage after a reload, leaving the route alone', async () => {
    window.sessionStorage.setItem('brimlock-token', TOKEN);
    const ipc = await loadWithFragment('#/dev');
    expect(window.location.hash).toBe('#/dev');
    expect(ipc.isShell()).toBe(true);
  });

  it('without a token or a native window there is no shell and nothing is sent', async () => {
    const ipc = await loadWithFragment('#/');
    expect(ipc.isShell()).toBe(false);
    await expect(ipc.invoke('get_config')).rejects.toEqual(expect.any(String));
    ipc.listen('disks-changed', () => {});
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('invoke over HTTP', () => {
  it('posts the arguments as JSON with the token header and answers the parsed body', async () => {
    const ipc = await loadWithFragment(`#token=${TOKEN}`);
    fetchMock.mockResolvedValue(jsonResponse(200, '{"items_removed":2,"errors":[]}'));

    const result = await ipc.invoke('clean_artifacts', { paths: ['/p/node_modules'], dryRun: false });

    expect(result).toEqual({ items_removed: 2, errors: [] });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('/ipc/clean_artifacts');
    expect(init.method).toBe('POST');
    expect(init.headers).toMatchObject({ 'Content-Type': 'application/json', 'X-Brimlock-Token': TOKEN });
    expect(JSON.parse(init.body)).toEqual({ paths: ['/p/node_modules'], dryRun: false });
  });

  it('sends an empty object when there are no arguments and accepts a null answer', async () => {
    const ipc = await loadWithFragment(`#token=${TOKEN}`);
    fetchMock.mockResolvedValue(jsonResponse(200, 'null'));
    await expect(ipc.invoke('cancel_cleanup')).resolves.toBeNull();
    expect(fetchMock.mock.calls[0][1].body).toBe('{}');
  });

  it.each([
    ['a JSON string body', 500, '"No project directories configured. Add directories in Settings."', '', 'No project directories configured. Add directories in Settings.'],
    ['a refusal by the channel', 400, '"missing field `dryRun`"', '', 'missing field `dryRun`'],
    ['a body that is not JSON', 403, 'Forbidden: bad token', '', 'Forbidden: bad token'],
    ['an empty body', 502, '', 'Bad Gateway', '502 Bad Gateway'],
    ['another success status', 202, '', 'Accepted', '202 Accepted'],
  ])('rejects with the error text for %s', async (_case, status, body, statusText, expected) => {
    const ipc = await loadWithFragment(`#token=${TOKEN}`);
    fetchMock.mockResolvedValue(jsonResponse(status, body, statusText));
    await expect(ipc.invoke('scan_dev')).rejects.toBe(expected);
  });

  it('rejects with the text of a network failure', async () => {
    const ipc = await loadWithFragment(`#token=${TOKEN}`);
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    await expect(ipc.invoke('scan_dev')).rejects.toBe('Failed to fetch');
  });
});

describe('events over HTTP', () => {
  const message = (event: string, payload: unknown) => `data: ${JSON.stringify({ event, payload })}\n\n`;
  const text =
    ': keep-alive\n\n' +
    message('clean-started', { total_items: 2, paths: ['/a/node_modules', '/b/target'] }) +
    message('disks-changed', { reason: 'space_update' }) +
    message('clean-progress', { current_path: '/a/node_modules', status: 'deleted', bytes_freed: 7, error: null }) +
    ': ping\r\n\r\n' +
    message('clean-completed', { items_removed: 1, errors: ['/b/target: Résumé ✓'], cancelled: false });

  it.each([
    ['one chunk', 0],
    ['chunks of 7 bytes', 7],
    ['single bytes', 1],
  ])('dispatches each message to the listeners of its name (%s, lines and UTF-8 split)', async (_case, size) => {
    const ipc = await loadWithFragment(`#token=${TOKEN}`);
    const bytes = new TextEncoder().encode(text);
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        if (size === 0) c.enqueue(bytes);
        else for (let i = 0; i < bytes.length; i += size) c.enqueue(bytes.slice(i, i + size));
      },
    });
    fetchMock.mockResolvedValue(new Response(body, { status: 200 }));

    const cleaning: Array<[string, unknown]> = [];
    const disks = vi.fn();
    ipc.listen('clean-started', (p) => cleaning.push(['started', p]));
    ipc.listen('clean-progress', (p) => cleaning.push(['progress', p]));
    ipc.listen('clean-completed', (p) => cleaning.push(['completed', p]));
    ipc.listen('disks-changed', disks);

    await vi.waitFor(() => expect(cleaning).toHaveLength(3));
    expect(cleaning).toEqual([
      ['started', { total_items: 2, paths: ['/a/node_modules', '/b/target'] }],
      ['progress', { current_path: '/a/node_modules', status: 'deleted', bytes_freed: 7, error: null }],
      ['completed', { items_removed: 1, errors: ['/b/target: Résumé ✓'], cancelled: false }],
    ]);
    expect(disks).toHaveBeenCalledExactlyOnceWith({ reason: 'space_update' });

    // One shared stream for all listeners, authorised by the token header.
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('/events');
    expect(init.headers).toMatchObject({ 'X-Brimlock-Token': TOKEN });
  });

  it('opens lazily, reconnects after the stream ends, and closes with the last listener', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const ipc = await loadWithFragment(`#token=${TOKEN}`);
    const first = streamResponse([message('disks-changed', { reason: 'mounted' })]);
    const second = streamResponse([message('disks-changed', { reason: 'unmounted' })], { keepOpen: true });
    fetchMock.mockResolvedValueOnce(first.response).mockResolvedValueOnce(second.response);
    expect(fetchMock).not.toHaveBeenCalled();

    const handler = vi.fn();
    const stop = ipc.listen('disks-changed', handler);
    await vi.waitFor(() => expect(handler).toHaveBeenCalledWith({ reason: 'mounted' }));

    await vi.advanceTimersByTimeAsync(1500);
    await vi.waitFor(() => expect(handler).toHaveBeenCalledWith({ reason: 'unmounted' }));
    expect(fetchMock).toHaveBeenCalledTimes(2);

    stop();
    second.end();
    await vi.advanceTimersByTimeAsync(5000);
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('keeps other listeners when one unsubscribes, and a failing listener does not stop the rest', async () => {
    const ipc = await loadWithFragment(`#token=${TOKEN}`);
    const { response } = streamResponse([message('clean-progress', { status: 'deleting' })], { keepOpen: true });
    fetchMock.mockResolvedValue(response);
    vi.spyOn(console, 'error').mockImplementation(() => {});

    const removed = vi.fn();
    const kept = vi.fn();
    ipc.listen('clean-progress', () => {
      throw new Error('listener bug');
    });
    const stop = ipc.listen('clean-progress', removed);
    ipc.listen('clean-progress', kept);
    stop();

    await vi.waitFor(() => expect(kept).toHaveBeenCalledWith({ status: 'deleting' }));
    expect(removed).not.toHaveBeenCalled();
  });
});

describe('native window bridge', () => {
  it('is preferred: arguments go as JSON text, errors become strings, events arrive by name', async () => {
    let receiver: ((event: string, payload: unknown) => void) | undefined;
    const bridge = {
      invoke: vi.fn(async (command: string) => {
        if (command === 'scan_dev') throw new Error('No project directories configured. Add directories in Settings.');
        return { onboarding_completed: true };
      }),
      listen: vi.fn((handler: (event: string, payload: unknown) => void) => {
        receiver = handler;
      }),
    };
    window.__BRIMLOCK__ = bridge;
    const ipc = await loadWithFragment('#/');

    expect(ipc.isShell()).toBe(true);
    await expect(ipc.invoke('get_config')).resolves.toEqual({ onboarding_completed: true });
    expect(bridge.invoke).toHaveBeenCalledWith('get_config', '{}');
    await expect(ipc.invoke('scan_dev')).rejects.toBe('No project directories configured. Add directories in Settings.');

    const a = vi.fn();
    const b = vi.fn();
    ipc.listen('disks-changed', a);
    ipc.listen('clean-started', b);
    expect(bridge.listen).toHaveBeenCalledTimes(1);
    receiver?.('disks-changed', { reason: 'mounted' });
    expect(a).toHaveBeenCalledWith({ reason: 'mounted' });
    expect(b).not.toHaveBeenCalled();
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
