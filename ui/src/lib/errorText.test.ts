import { describe, expect, it } from 'vitest';
import { errorText } from './errorText';

describe('errorText', () => {
  const circular: Record<string, unknown> = {};
  circular.self = circular;

  it.each([
    ['a string as it is', 'Directory does not exist: /tmp/x', 'Directory does not exist: /tmp/x'],
    ['an Error by its message', new Error('boom'), 'boom'],
    ['an object with a string message', { message: 'Failed to parse config file: bad' }, 'Failed to parse config file: bad'],
    ['an object without one as JSON', { code: 3, message: 7 }, '{"code":3,"message":7}'],
    ['an object that cannot be JSON as text', circular, '[object Object]'],
    ['null as text', null, 'null'],
    ['undefined as text', undefined, 'undefined'],
    ['a number as text', 42, '42'],
  ])('turns %s', (_case, error, expected) => {
    expect(errorText(error)).toBe(expected);
  });
});
