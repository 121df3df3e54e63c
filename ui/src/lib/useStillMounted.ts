// An answer from the back end can arrive after the screen that asked for it has closed,
// or after the effect that asked has been cleaned up. Acting on it then stores a result
// nobody sees, starts a timer nobody clears or asks the back end for more; such answers
// are dropped here, in one place, rather than checked by hand after every await.
import { useEffect, useRef, useState } from 'react';

/**
 * `promise`, settled as it settles while `wanted()` still holds. An answer or a failure
 * that comes later never settles it: code awaiting it does not resume, so its `catch`
 * and `finally` are dropped together with the answer.
 */
function settledWhile<T>(promise: Promise<T>, wanted: () => boolean): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    promise.then(
      (value) => {
        if (wanted()) resolve(value);
      },
      (error: unknown) => {
        if (wanted()) reject(error);
      },
    );
  });
}

export interface StillMounted {
  /** Whether the component is mounted: for a callback that runs late without a promise of its own. */
  stillMounted: () => boolean;
  /** `promise`, settled only when its answer comes while the component is still mounted. */
  whileMounted: <T>(promise: Promise<T>) => Promise<T>;
}

/**
 * The component's own lifetime, from mount to unmount. Both functions keep their identity
 * for the component's life. Under StrictMode's trial unmount and remount the component is
 * mounted again afterwards, so an answer to a request made before it is still taken.
 */
export function useStillMounted(): StillMounted {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const [guard] = useState<StillMounted>(() => {
    const stillMounted = () => mounted.current;
    return { stillMounted, whileMounted: (promise) => settledWhile(promise, stillMounted) };
  });
  return guard;
}

export interface EffectRun {
  /** Whether this run of the effect is still the current one. */
  current: () => boolean;
  /** `promise`, settled only when its answer comes while this run is current. */
  whileCurrent: <T>(promise: Promise<T>) => Promise<T>;
  /** Ends the run: return it from the effect, or call it from the cleanup. */
  end: () => void;
}

/**
 * One run of an effect. A run ends with its cleanup, which React also runs before the
 * effect runs again for new dependencies and in StrictMode's trial remount: only the
 * answers of the latest run are taken, never an earlier run's that arrives late.
 */
export function effectRun(): EffectRun {
  let current = true;
  const isCurrent = () => current;
  return {
    current: isCurrent,
    whileCurrent: (promise) => settledWhile(promise, isCurrent),
    end: () => {
      current = false;
    },
  };
}
