import { describe, expect, it } from 'vitest';
import { devToolCachePath } from '../../test/records';
import { canTick, cleanMessage, toolName } from './model';

const TRASH = { useTrash: true, trashName: 'the Trash' };
const FOR_GOOD = { useTrash: false, trashName: 'the Trash' };

describe('Dev Tools rules', () => {
  it.each([
    ['docker://images', false, false],
    ['docker://build cache', false, false],
    ['podman://images', false, false],
    // Only Docker objects are held back; other locations are tickable safe or not.
    ['/Users/me/Library/Android/sdk', false, true],
    ['/Users/me/Library/Developer/Xcode/DerivedData', true, true],
    ['/Users/me/docker://odd', false, true],
  ])('%s (safe %s) can be ticked: %s', (path, safe, tickable) => {
    expect(canTick(devToolCachePath(path, { safe_to_clean: safe }))).toBe(tickable);
  });

  it.each([
    ['xcode', 'Xcode'],
    ['android_studio', 'Android Studio'],
    ['docker', 'Docker'],
    ['virtual_machines', 'Virtual Machines'],
    ['nix', 'nix'],
  ])('names %s "%s"', (id, name) => {
    expect(toolName(id)).toBe(name);
  });

  it.each([
    [FOR_GOOD, 1, 'Permanently delete 1 dev tool cache.'],
    [FOR_GOOD, 4, 'Permanently delete 4 dev tool caches.'],
    [TRASH, 1, 'Move 1 dev tool cache to the Trash.'],
    [TRASH, 4, 'Move 4 dev tool caches to the Trash.'],
  ])('confirms (%o) %i with "%s"', (words, count, text) => {
    expect(cleanMessage(count, words)).toBe(text);
  });
});
