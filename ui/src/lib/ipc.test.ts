import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  appInfo,
  archiveConfig,
  archivedEntry,
  archiveStatus,
  cleanResult,
  configView,
  devToolCachePath,
  diskInfo,
  gitStatus,
  groupEntry,
  packageCachePath,
  packageManager,
  LINUX,
  projectEntry,
  projectInfo,
  recipe,
  recipeResult,
  scanEntry,
  scanResult,
  scheduleStatus,
  usageDir,
  usageFile,
  usageFolded,
} from '../test/records';
import type { Command } from './ipc';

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
    const answer = cleanResult({ items_removed: 2, removed_paths: ['/p/node_modules'] });
    fetchMock.mockResolvedValue(jsonResponse(200, JSON.stringify(answer)));

    const result = await ipc.invoke('clean_artifacts', { paths: ['/p/node_modules'], dryRun: false });

    expect(result).toEqual(answer);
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

describe('a served page watches its server', () => {
  it('counts a call that reaches nothing as the server gone, and one that gets any answer as back', async () => {
    const ipc = await loadWithFragment(`#token=${TOKEN}`);
    const seen: boolean[] = [];
    ipc.watchConnection((lost) => seen.push(lost));
    expect(ipc.isConnectionLost()).toBe(false);

    // An error answer is still an answer: the server is there.
    fetchMock.mockResolvedValueOnce(jsonResponse(500, '"Failed to parse config file: bad"'));
    await expect(ipc.invoke('get_config')).rejects.toBe('Failed to parse config file: bad');
    expect(ipc.isConnectionLost()).toBe(false);

    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    await expect(ipc.invoke('get_config')).rejects.toBe('Failed to fetch');
    expect(ipc.isConnectionLost()).toBe(true);
    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    await expect(ipc.invoke('get_config')).rejects.toBe('Failed to fetch');

    fetchMock.mockResolvedValueOnce(jsonResponse(200, 'null'));
    await ipc.invoke('cancel_cleanup');
    expect(ipc.isConnectionLost()).toBe(false);
    // Each change is told once.
    expect(seen).toEqual([true, false]);
  });

  it('counts the server gone when its event stream ends and cannot be opened again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const ipc = await loadWithFragment(`#token=${TOKEN}`);
    const first = streamResponse([], { keepOpen: true });
    fetchMock.mockResolvedValueOnce(first.response).mockRejectedValue(new TypeError('Failed to fetch'));
    const seen: boolean[] = [];
    ipc.watchConnection((lost) => seen.push(lost));
    ipc.listen('disks-changed', () => {});
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(1));

    // The server stops: the stream ends, and the first attempt to reopen it fails.
    first.end();
    await vi.advanceTimersByTimeAsync(1500);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(ipc.isConnectionLost()).toBe(false);
    // The second failure in a row is no blip.
    await vi.advanceTimersByTimeAsync(1000);
    expect(fetchMock).toHaveBeenCalledTimes(3);
    expect(ipc.isConnectionLost()).toBe(true);
    expect(seen).toEqual([true]);

    // It keeps looking, less often, and a stream that opens again clears it.
    fetchMock.mockResolvedValueOnce(streamResponse([], { keepOpen: true }).response);
    await vi.advanceTimersByTimeAsync(5000);
    await vi.waitFor(() => expect(ipc.isConnectionLost()).toBe(false));
    expect(seen).toEqual([true, false]);
  });

  it('counts a stream the server refuses (a new session that does not know this key) as a failure', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const ipc = await loadWithFragment(`#token=${TOKEN}`);
    fetchMock.mockResolvedValue(jsonResponse(403, 'Forbidden: bad token'));
    ipc.listen('disks-changed', () => {});
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(1));
    await vi.advanceTimersByTimeAsync(1000);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(ipc.isConnectionLost()).toBe(true);
  });

  it('never counts the native window as lost', async () => {
    window.__BRIMLOCK__ = {
      invoke: vi.fn(async () => {
        throw new Error('No home directory');
      }),
      listen: vi.fn(),
    };
    const ipc = await loadWithFragment('#/');
    await expect(ipc.invoke('get_home_dir')).rejects.toBe('No home directory');
    expect(ipc.isConnectionLost()).toBe(false);
  });
});

describe('events over HTTP', () => {
  const message = (event: string, payload: unknown) => `data: ${JSON.stringify({ event, payload })}\n\n`;
  const progress = { current_index: 0, total_items: 2, current_path: '/a/node_modules', status: 'deleted', bytes_freed: 7, error: null };
  const completed = { items_removed: 1, bytes_freed: 7, errors: ['/b/target: Résumé ✓'], cancelled: false };
  const text =
    ': keep-alive\n\n' +
    message('clean-started', { total_items: 2, paths: ['/a/node_modules', '/b/target'] }) +
    message('disks-changed', { reason: 'space_update' }) +
    message('clean-progress', progress) +
    ': ping\r\n\r\n' +
    message('clean-completed', completed);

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
      ['progress', progress],
      ['completed', completed],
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
    const deleting = { ...progress, status: 'deleting', bytes_freed: 0 };
    const { response } = streamResponse([message('clean-progress', deleting)], { keepOpen: true });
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

    await vi.waitFor(() => expect(kept).toHaveBeenCalledWith(deleting));
    expect(removed).not.toHaveBeenCalled();
  });
});

describe('native window bridge', () => {
  it('is preferred: arguments go as JSON text, errors become strings, events arrive by name', async () => {
    let receiver: ((event: string, payload: unknown) => void) | undefined;
    const bridge = {
      invoke: vi.fn(async (command: string) => {
        if (command === 'scan_dev') throw new Error('No project directories configured. Add directories in Settings.');
        return configView();
      }),
      listen: vi.fn((handler: (event: string, payload: unknown) => void) => {
        receiver = handler;
      }),
    };
    window.__BRIMLOCK__ = bridge;
    const ipc = await loadWithFragment('#/');

    expect(ipc.isShell()).toBe(true);
    await expect(ipc.invoke('get_config')).resolves.toEqual(configView());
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

describe('answers and events are checked against their records', () => {
  /** The module with a native bridge that answers every command with `answer`. */
  async function withBridge(answer: () => unknown) {
    let receiver: ((event: string, payload: unknown) => void) | undefined;
    window.__BRIMLOCK__ = {
      invoke: vi.fn(async () => answer()),
      listen: vi.fn((handler: (event: string, payload: unknown) => void) => {
        receiver = handler;
      }),
    };
    const ipc = await loadWithFragment('#/');
    return { ipc, emit: (event: string, payload: unknown) => receiver?.(event, payload) };
  }

  const entry = scanEntry('/code/web/node_modules', 'NodeModules', 2048);
  const systemScan = {
    categories: [
      { category: 'trash', name: 'Trash', description: 'Files in the Trash', size_bytes: 10, item_count: 1, paths: [{ path: '/t/a', size_bytes: 10, description: 'a' }], review: false },
      { category: 'user_cache', name: 'User Cache', description: '', size_bytes: 0, item_count: 0, paths: [], review: false },
      { category: 'system_logs', name: 'System Logs', description: '', size_bytes: 5, item_count: 0, paths: [], review: false },
    ],
    total_size: 15,
    scan_duration_ms: 4,
  };
  const withoutSize = structuredClone(systemScan) as { categories: Array<Record<string, unknown>> };
  delete withoutSize.categories[2].size_bytes;
  const tool = { tool: 'xcode', is_installed: true, cache_paths: [devToolCachePath('/x/DerivedData')], total_size: 1 };
  const aiTool = { tool: 'ollama', is_installed: false, models: [devToolCachePath('/o/models', { category: 'ollama' })], total_size: 1 };
  const packages = {
    managers: [packageManager('npm', true, [packageCachePath('/h/.npm', 5, true)], 2)],
    total_cache_size: 5,
    scan_duration_ms: 3,
  };

  const usageTree = usageDir('/h', [
    usageDir('/h/code', [usageFile('/h/code/a', 2048), usageFolded('/h/code', 3, 10)], { has_more: true }),
    usageFile('/h/link', 0, { is_symlink: true, file_count: 0 }),
  ]);
  /** The usage tree with one field of /h/code/a replaced. */
  const usageTreeWith = (field: string, value: unknown) => {
    const tree = structuredClone(usageTree) as unknown as { children: Array<{ children: Array<Record<string, unknown>> }> };
    tree.children[0].children[0][field] = value;
    return tree;
  };

  it.each<[string, unknown]>([
    ['get_config', configView({ projectDirs: ['~/code'] })],
    ['set_onboarding_completed', null],
    ['check_full_disk_access', false],
    ['open_full_disk_access_settings', null],
    ['request_standard_folders', [{ name: 'Downloads', path: '/Users/me/Downloads', accessible: true }]],
    ['get_user_disks', [diskInfo(), diskInfo({ name: 'USB', disk_type: 'external', usage_percent: null })]],
    ['scan_dev', [{ ...scanResult('/code', [entry]), by_type: { 'Node Modules': [entry] } }]],
    ['clean_artifacts', cleanResult({ errors: ['/p: denied'], removed_paths: ['/q'] })],
    ['cancel_cleanup', null],
    ['scan_system', systemScan],
    ['clean_system_category', cleanResult()],
    ['scan_packages', packages],
    ['clean_package_cache', { path: '/h/.npm', bytes_freed: 5, success: true, message: 'Cache cleaned successfully' }],
    ['scan_devtools', { tools: [tool], total_size: 1, scan_duration_ms: 2 }],
    // Whether a daemon answered: a boolean, null for tools without one, missing from older back ends.
    [
      'scan_devtools',
      {
        tools: [
          { ...tool, tool: 'docker', service_running: false },
          { ...tool, tool: 'podman', service_running: true },
          { ...tool, service_running: null },
        ],
        total_size: 3,
        scan_duration_ms: 2,
      },
    ],
    ['suggest_project_dirs', [{ path: '/home/me/code', repositories: 3 }]],
    ['suggest_project_dirs', []],
    ['clean_devtool_cache', cleanResult()],
    ['scan_ai_models', { tools: [aiTool], total_size: 1, scan_duration_ms: 2 }],
    ['clean_ai_model_path', cleanResult()],
    ['get_home_dir', '/Users/me'],
    ['get_platform_info', LINUX],
    ['scan_usage', usageTree],
    ['get_usage_subtree', usageTree.children[0]],
    ['cancel_usage_scan', null],
    ['trash_usage_item', 4096],
    ['reveal_in_finder', null],
    ['add_project_dir', configView({ projectDirs: ['~/code', '~/work'] })],
    ['clear_archive_dir', configView()],
    ['get_archive_config', archiveConfig()],
    ['save_archive_config', null],
    ['get_archive_status', archiveStatus({ configured: true, archive_path: '/mnt/a', exists: true, total_size: 9, project_count: 1 })],
    // Actions come as a bare name or as an object holding the one action with its parameters.
    ['list_recipes', [recipe('quick-dev', 'dev', ['x']), { ...recipe('old', 'system', []), steps: [{ action: { clean_old_downloads: { min_age_days: null } }, description: 'd' }] }]],
    ['estimate_recipe', recipeResult('quick-dev', 3, 3, [cleanResult(), cleanResult(), cleanResult()])],
    ['run_recipe_cmd', recipeResult('quick-dev', 3, 0)],
    ['get_schedule_status_cmd', scheduleStatus({ next_run: 'Mon 2026-12-21 03:00:00 UTC', last_run: 'x' })],
    ['enable_schedule_cmd', null],
    ['disable_schedule_cmd', null],
    ['run_schedule_now', { result: cleanResult(), timestamp: '2025-01-05 03:00:00', tasks_run: ['Trash'] }],
    ['list_projects_tree', [projectEntry('/c/a', { has_git: true }), groupEntry('/c/g', [projectInfo('/c/g/b', { last_modified: null })])]],
    ['list_projects_tree', []],
    ['calculate_project_size', null],
    ['calculate_group_size', null],
    ['check_git_status', null],
    ['auto_commit_project', 'a1b2c3d'],
    ['push_project_all', [{ remote: 'origin', success: true, error: null }, { remote: 'backup', success: false, error: 'rejected' }]],
    ['open_project_in_finder', null],
    ['delete_project', null],
    // An older manifest may lack the archive format.
    ['list_archived_projects', [archivedEntry('a'), { ...archivedEntry('b'), archive_format: undefined }, archivedEntry('c', { archive_format: null })]],
    ['archive_projects', ['/c/a']],
    ['restore_projects', []],
    ['list_apps', [appInfo('Xcode', 1), appInfo('GIMP', 2, { bundle_id: null, version: '2.10', kind: 'flatpak', uninstall_command: 'flatpak uninstall --user org.gimp.GIMP' })]],
    ['get_app_sizes', { app_name: 'Xcode', data_size_bytes: 3, cache_size_bytes: 0 }],
    ['trash_app', null],
  ])('%s: a well-formed answer comes through unchanged', async (command, answer) => {
    const { ipc } = await withBridge(() => answer);
    await expect(ipc.invoke(command as Command)).resolves.toEqual(answer);
  });

  it.each<{ command: string; answer: unknown; problem: string }>([
    { command: 'scan_system', answer: withoutSize, problem: 'answer.categories[2].size_bytes: expected number, got nothing' },
    { command: 'scan_system', answer: { ...systemScan, total_size: '15' }, problem: 'answer.total_size: expected number, got string "15"' },
    { command: 'get_config', answer: null, problem: 'answer: expected an object, got null' },
    {
      command: 'get_config',
      answer: { ...configView(), cleanup: { ...configView().cleanup, confirm_before_delete: 'yes' } },
      problem: 'answer.cleanup.confirm_before_delete: expected boolean, got string "yes"',
    },
    {
      command: 'get_config',
      answer: { ...configView(), archive_dir: undefined },
      problem: 'answer.archive_dir: expected string or null, got nothing',
    },
    { command: 'scan_dev', answer: scanResult('/code', [entry]), problem: 'answer: expected an array, got an object' },
    {
      command: 'scan_dev',
      answer: [scanResult('/a', []), { ...scanResult('/b', []), by_type: { 'Node Modules': [{ ...entry, path: 5 }] } }],
      problem: 'answer[1].by_type["Node Modules"][0].path: expected string, got number 5',
    },
    {
      command: 'scan_packages',
      answer: { ...packages, managers: [{ ...packages.managers[0], global_packages: [{ name: 'tsc', version: 5, size_bytes: null }] }] },
      problem: 'answer.managers[0].global_packages[0].version: expected string or null, got number 5',
    },
    {
      command: 'clean_package_cache',
      answer: { path: '/h/.npm', bytes_freed: 0, message: 'ok' },
      problem: 'answer.success: expected boolean, got nothing',
    },
    {
      command: 'clean_artifacts',
      answer: cleanResult({ errors: [404 as unknown as string] }),
      problem: 'answer.errors[0]: expected string, got number 404',
    },
    { command: 'check_full_disk_access', answer: 'true', problem: 'answer: expected boolean, got string "true"' },
    { command: 'cancel_cleanup', answer: {}, problem: 'answer: expected null, got an object' },
    {
      command: 'get_user_disks',
      answer: [diskInfo({ usage_percent: '76%' as unknown as number })],
      problem: 'answer[0].usage_percent: expected number or null or nothing, got string "76%"',
    },
    {
      command: 'scan_devtools',
      answer: { tools: [{ ...tool, cache_paths: null }], total_size: 1, scan_duration_ms: 2 },
      problem: 'answer.tools[0].cache_paths: expected an array, got null',
    },
    {
      command: 'scan_devtools',
      answer: { tools: [{ ...tool, service_running: 'no' }], total_size: 1, scan_duration_ms: 2 },
      problem: 'answer.tools[0].service_running: expected boolean or null or nothing, got string "no"',
    },
    {
      command: 'suggest_project_dirs',
      answer: [{ path: '/home/me/code', repositories: '3' }],
      problem: 'answer[0].repositories: expected number, got string "3"',
    },
    {
      command: 'request_standard_folders',
      answer: [{ name: 'Downloads', path: '/x', accessible: 'yes' }],
      problem: 'answer[0].accessible: expected boolean, got string "yes"',
    },
    {
      command: 'scan_usage',
      answer: usageTreeWith('size_bytes', '2 KB'),
      problem: 'answer.children[0].children[0].size_bytes: expected number, got string "2 KB"',
    },
    {
      command: 'get_usage_subtree',
      answer: usageTreeWith('aggregated_count', undefined),
      problem: 'answer.children[0].children[0].aggregated_count: expected number or null, got nothing',
    },
    {
      command: 'list_apps',
      answer: [appInfo('Xcode', 1), { ...appInfo('Zed', 1), uninstall_command: undefined }],
      problem: 'answer[1].uninstall_command: expected string or null, got nothing',
    },
    {
      command: 'get_app_sizes',
      answer: { app_name: 'Xcode', data_size_bytes: null, cache_size_bytes: 0 },
      problem: 'answer.data_size_bytes: expected number, got null',
    },
    {
      command: 'get_platform_info',
      answer: { ...LINUX, platform: 'windows' },
      problem: 'answer.platform: expected one of "linux", "macos", got string "windows"',
    },
    { command: 'trash_usage_item', answer: null, problem: 'answer: expected number, got null' },
    {
      command: 'list_recipes',
      answer: [{ ...recipe('a', 'dev', []), steps: [{ action: ['clean_trash'], description: 'd' }] }],
      problem: 'answer[0].steps[0].action: expected an action name or an object holding one action, got an array',
    },
    {
      command: 'get_schedule_status_cmd',
      answer: { ...scheduleStatus(), tasks: { clean_dev: true } },
      problem: 'answer.tasks.clean_packages: expected boolean, got nothing',
    },
    {
      command: 'get_platform_info',
      answer: { platform: 'linux', trash_name: 'the Trash', file_manager: 'file manager' },
      problem: 'answer.schedule_agent: expected string, got nothing',
    },
    {
      command: 'run_recipe_cmd',
      answer: { ...recipeResult('a', 1, 1), total_result: undefined },
      problem: 'answer.total_result: expected an object, got nothing',
    },
    {
      command: 'list_projects_tree',
      answer: [projectEntry('/c/a'), { ...projectEntry('/c/b'), kind: 'Folder' }],
      problem: 'answer[1].kind: expected one of "Project", "Group", got string "Folder"',
    },
    {
      command: 'list_projects_tree',
      answer: [{ ...groupEntry('/c/g', [projectInfo('/c/g/a')]), children: [{ ...projectInfo('/c/g/a'), has_git: 'yes' }] }],
      problem: 'answer[0].children[0].has_git: expected boolean, got string "yes"',
    },
    {
      command: 'push_project_all',
      answer: [{ remote: 'origin', success: false }],
      problem: 'answer[0].error: expected string or null, got nothing',
    },
    {
      command: 'list_archived_projects',
      answer: [archivedEntry('a', { archive_format: 'tar' as 'zip' })],
      problem: 'answer[0].archive_format: expected one of "zip", "directory" or null or nothing, got string "tar"',
    },
  ])('$command: rejects, naming $problem', async ({ command, answer, problem }) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { ipc } = await withBridge(() => answer);
    await expect(ipc.invoke(command as Command)).rejects.toBe(`${command}: ${problem}`);
    expect(log).toHaveBeenCalledWith(expect.any(String), `${command}: ${problem}`);
  });

  it('checks answers that arrive over HTTP the same way', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const ipc = await loadWithFragment(`#token=${TOKEN}`);
    fetchMock.mockResolvedValue(jsonResponse(200, JSON.stringify({ ...systemScan, categories: 'none' })));
    await expect(ipc.invoke('scan_system')).rejects.toBe('scan_system: answer.categories: expected an array, got string "none"');
  });

  it('refuses a command it has no check for, without sending it', async () => {
    const { ipc } = await withBridge(() => null);
    await expect(ipc.invoke('delete_everything' as Command)).rejects.toBe(
      "delete_everything: no check is known for this command's answer",
    );
    expect(window.__BRIMLOCK__?.invoke).not.toHaveBeenCalled();
  });

  it('quotes at most the start of a long text', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { ipc } = await withBridge(() => `${'a'.repeat(40)}${'b'.repeat(100)}`);
    await expect(ipc.invoke('check_full_disk_access')).rejects.toBe(
      `check_full_disk_access: answer: expected boolean, got string "${'a'.repeat(40)}…"`,
    );
  });

  const progress = { current_index: 1, total_items: 3, current_path: '/p', status: 'deleting', bytes_freed: 0, error: null };

  it.each<[string, unknown, string | null]>([
    ['clean-progress', progress, null],
    ['clean-progress', { ...progress, status: 'paused' }, 'payload.status: expected one of "deleting", "deleted", "skipped", "error", got string "paused"'],
    ['clean-progress', { ...progress, error: 7 }, 'payload.error: expected string or null, got number 7'],
    ['clean-started', { total_items: 2, paths: ['/a', '/b'] }, null],
    ['clean-started', { total_items: 2 }, 'payload.paths: expected an array, got nothing'],
    ['clean-completed', { items_removed: 1, bytes_freed: 9, errors: [], cancelled: true }, null],
    ['clean-completed', { items_removed: 1, bytes_freed: 9, errors: [], cancelled: 'no' }, 'payload.cancelled: expected boolean, got string "no"'],
    ['usage-scan-progress', { scanned_items: 1024, current_path: '', bytes_so_far: 9, unreadable_count: 0, done: false }, null],
    [
      'usage-scan-progress',
      { scanned_items: 1024, current_path: null, bytes_so_far: 9, unreadable_count: 0, done: true },
      'payload.current_path: expected string, got null',
    ],
    ['project-size-calculated', { path: '/c/a', size_bytes: 9, artifact_size: 0, last_commit_time: null }, null],
    ['project-size-calculated', { path: '/c/a', size_bytes: null, artifact_size: 0, last_commit_time: null }, 'payload.size_bytes: expected number, got null'],
    ['group-size-calculated', { path: '/c/g', size_bytes: 9, artifact_size: 1 }, null],
    ['project-git-status', { path: '/c/a', status: gitStatus(2, [['origin', 1]], null) }, null],
    [
      'project-git-status',
      { path: '/c/a', status: { ...gitStatus(0), remotes: [{ name: 'origin', url: 'u', ahead: 1 }] } },
      'payload.status.remotes[0].behind: expected number, got nothing',
    ],
    ['archive-progress', { project_name: 'a', status: 'compressing', bytes_copied: 0, total_bytes: 0, error: null }, null],
    ['archive-progress', { project_name: 'a', status: 'error', bytes_copied: 0, total_bytes: 0 }, 'payload.error: expected string or null, got nothing'],
    // Events that only signal carry no record: whatever comes with them is passed on.
    ['disks-changed', { reason: 'mounted' }, null],
    ['trigger-scan', null, null],
  ])('%s event %j: delivered when it fits, otherwise dropped and reported', async (event, payload, problem) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { ipc, emit } = await withBridge(() => null);
    const handler = vi.fn();
    ipc.listen(event, handler);
    emit(event, payload);
    if (problem === null) {
      expect(handler).toHaveBeenCalledExactlyOnceWith(payload);
      expect(log).not.toHaveBeenCalled();
    } else {
      expect(handler).not.toHaveBeenCalled();
      expect(log).toHaveBeenCalledWith(expect.any(String), `${event}: ${problem}`);
    }
  });
});
