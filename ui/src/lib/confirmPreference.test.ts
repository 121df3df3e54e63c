import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../test/fakeBackend';
import { loadConfirmPreference } from './confirmPreference';

vi.mock('./ipc', () => import('../test/fakeBackend').then((m) => m.ipcModule));

beforeEach(() => backend.reset());

describe('confirmation preference', () => {
  it.each([
    ['the configuration turns it off', { cleanup: { confirm_before_delete: false } }, false],
    ['the configuration keeps it on', { cleanup: { confirm_before_delete: true } }, true],
    ['the setting is missing', { cleanup: {} }, true],
  ])('follows get_config when %s', async (_case, config, expected) => {
    backend.on('get_config', config);
    await expect(loadConfirmPreference()).resolves.toBe(expected);
  });

  it('stays on when the configuration cannot be loaded', async () => {
    backend.on('get_config', () => {
      throw 'Failed to parse config file: expected a value';
    });
    await expect(loadConfirmPreference()).resolves.toBe(true);
  });
});
