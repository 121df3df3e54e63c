/**
 * Run-time checks for the JSON the back end sends. A shape is a function that takes
 * a value and the path it was found at ("answer.categories[2]") and either returns
 * the value, now typed, or throws a ShapeError naming the first field that is off.
 * Values are returned as they came (fields the shape does not name are kept), so a
 * check costs a walk over the value and nothing else.
 */
export type Shape<T> = (value: unknown, path: string) => T;

/** The type a shape checks for. */
export type ShapeOf<S> = S extends Shape<infer T> ? T : never;

export class ShapeError extends Error {
  constructor(
    readonly path: string,
    readonly expected: string,
    readonly actual: unknown,
  ) {
    super(`${path}: expected ${expected}, got ${describe(actual)}`);
    this.name = 'ShapeError';
  }
}

const SHOWN_TEXT = 40;

/** What a value is, for the error line: a missing field reads "nothing", a short text is quoted. */
function describe(value: unknown): string {
  if (value === undefined) return 'nothing';
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  if (typeof value === 'object') return 'an object';
  if (typeof value === 'string') {
    const text = value.length > SHOWN_TEXT ? `${value.slice(0, SHOWN_TEXT)}…` : value;
    return `string ${JSON.stringify(text)}`;
  }
  return `${typeof value} ${String(value)}`;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export const string: Shape<string> = (value, path) => {
  if (typeof value !== 'string') throw new ShapeError(path, 'string', value);
  return value;
};

export const number: Shape<number> = (value, path) => {
  // JSON has no NaN or Infinity; a non-finite number here came from somewhere else.
  if (typeof value !== 'number' || !Number.isFinite(value)) throw new ShapeError(path, 'number', value);
  return value;
};

export const boolean: Shape<boolean> = (value, path) => {
  if (typeof value !== 'boolean') throw new ShapeError(path, 'boolean', value);
  return value;
};

/** A command that answers nothing: null over HTTP, nothing at all from some bridges. */
export const nothing: Shape<null> = (value, path) => {
  if (value !== null && value !== undefined) throw new ShapeError(path, 'null', value);
  return null;
};

/** `shape`, or else `alternative` when `accepts` says so; a mismatch names both. */
function either<T, A>(shape: Shape<T>, alternative: string, accepts: (value: unknown) => value is A): Shape<T | A> {
  return (value, path) => {
    if (accepts(value)) return value;
    try {
      return shape(value, path);
    } catch (error) {
      // Only the value itself is widened; a fault deeper inside it keeps its own wording.
      if (error instanceof ShapeError && error.path === path) {
        throw new ShapeError(path, `${error.expected} or ${alternative}`, value);
      }
      throw error;
    }
  };
}

export function nullable<T>(shape: Shape<T>): Shape<T | null> {
  return either(shape, 'null', (value): value is null => value === null);
}

/** A field that may be left out. */
export function optional<T>(shape: Shape<T>): Shape<T | undefined> {
  return either(shape, 'nothing', (value): value is undefined => value === undefined);
}

export function oneOf<const T extends string>(...values: T[]): Shape<T> {
  const allowed = new Set<string>(values);
  const expected = `one of ${values.map((v) => JSON.stringify(v)).join(', ')}`;
  return (value, path) => {
    if (typeof value !== 'string' || !allowed.has(value)) throw new ShapeError(path, expected, value);
    return value as T;
  };
}

export function arrayOf<T>(shape: Shape<T>): Shape<T[]> {
  return (value, path) => {
    if (!Array.isArray(value)) throw new ShapeError(path, 'an array', value);
    value.forEach((item, index) => shape(item, `${path}[${index}]`));
    return value as T[];
  };
}

const IDENTIFIER = /^[A-Za-z_$][\w$]*$/;

function fieldPath(path: string, key: string): string {
  return IDENTIFIER.test(key) ? `${path}.${key}` : `${path}[${JSON.stringify(key)}]`;
}

/** An object used as a map: any keys, every value of one shape. */
export function recordOf<T>(shape: Shape<T>): Shape<Record<string, T>> {
  return (value, path) => {
    if (!isPlainObject(value)) throw new ShapeError(path, 'an object', value);
    for (const [key, item] of Object.entries(value)) shape(item, fieldPath(path, key));
    return value as Record<string, T>;
  };
}

/**
 * An object with the given fields. Every field of T must be listed, so a field
 * added to a record without a check does not compile.
 */
export function object<T>(fields: { [K in keyof T]-?: Shape<T[K]> }): Shape<T> {
  const entries = Object.entries(fields) as Array<[string, Shape<unknown>]>;
  return (value, path) => {
    if (!isPlainObject(value)) throw new ShapeError(path, 'an object', value);
    for (const [key, shape] of entries) shape(value[key], fieldPath(path, key));
    return value as T;
  };
}
