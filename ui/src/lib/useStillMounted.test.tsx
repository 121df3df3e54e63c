import { act, render, renderHook, screen } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { describe, expect, it } from 'vitest';
import { deferred, type Deferred } from '../test/fakeBackend';
import { effectRun, useStillMounted } from './useStillMounted';

/** What the code after an await saw: the answer, the failure, and whether its `finally` ran. */
function follow(promise: Promise<string>, seen: string[]) {
  void promise
    .then(
      (answer) => seen.push(`answer ${answer}`),
      (error: unknown) => seen.push(`failure ${String(error)}`),
    )
    .finally(() => seen.push('finally'));
}

const settle = (request: Deferred<string>, outcome: 'answers' | 'fails') =>
  act(async () => (outcome === 'answers' ? request.resolve('42') : request.reject('refused')));

describe.each([false, true])('useStillMounted (StrictMode %s)', (strict) => {
  it.each<[string, 'answers' | 'fails', boolean, string[]]>([
    ['an answer while mounted is taken', 'answers', false, ['answer 42', 'finally']],
    ['a failure while mounted is taken', 'fails', false, ['failure refused', 'finally']],
    ['an answer after unmount is dropped, finally and all', 'answers', true, []],
    ['a failure after unmount is dropped, finally and all', 'fails', true, []],
  ])('%s', async (_case, outcome, closeFirst, expected) => {
    const { result, unmount } = renderHook(() => useStillMounted(), { reactStrictMode: strict });
    const request = deferred<string>();
    const seen: string[] = [];
    follow(result.current.whileMounted(request.promise), seen);
    if (closeFirst) unmount();
    await settle(request, outcome);
    expect(seen).toEqual(expected);
    expect(result.current.stillMounted()).toBe(!closeFirst);
  });

  it('keeps both functions for the life of the component', () => {
    const { result, rerender } = renderHook(() => useStillMounted(), { reactStrictMode: strict });
    const first = result.current;
    rerender();
    expect(result.current.stillMounted).toBe(first.stillMounted);
    expect(result.current.whileMounted).toBe(first.whileMounted);
  });
});

/** Asks once per mount from an effect and shows every answer it takes. */
function MountAsker({ requests }: { requests: Array<Deferred<string>> }) {
  const { whileMounted } = useStillMounted();
  const [taken, setTaken] = useState<string[]>([]);
  useEffect(() => {
    const request = deferred<string>();
    requests.push(request);
    void whileMounted(request.promise).then((answer) => setTaken((list) => [...list, answer]));
  }, [requests, whileMounted]);
  return <p>{`taken: ${taken.join(',')}`}</p>;
}

/** Asks for `id` each time it changes; only the answer for the latest run is to be shown. */
function RunAsker({ id, requests }: { id: number; requests: Array<[number, Deferred<string>]> }) {
  const [shown, setShown] = useState('none');
  useEffect(() => {
    const run = effectRun();
    const request = deferred<string>();
    requests.push([id, request]);
    void run.whileCurrent(request.promise).then(setShown);
    return run.end;
  }, [id, requests]);
  return <p>{`shown: ${shown}`}</p>;
}

describe('the answers a trial remount leaves behind', () => {
  it('the component keeps taking them: it is mounted again', async () => {
    const requests: Array<Deferred<string>> = [];
    render(<MountAsker requests={requests} />, { reactStrictMode: true });
    expect(requests).toHaveLength(2);
    await act(async () => requests[0].resolve('first'));
    await act(async () => requests[1].resolve('second'));
    expect(screen.getByText('taken: first,second')).toBeTruthy();
  });

  it('an effect run drops those of the run its cleanup ended', async () => {
    const requests: Array<[number, Deferred<string>]> = [];
    render(<RunAsker id={1} requests={requests} />, { reactStrictMode: true });
    expect(requests.map(([id]) => id)).toEqual([1, 1]);
    await act(async () => requests[1][1].resolve('from the second run'));
    await act(async () => requests[0][1].resolve('from the first run'));
    expect(screen.getByText('shown: from the second run')).toBeTruthy();
  });
});

describe('effectRun', () => {
  it('takes only the answer of the latest run when one for earlier dependencies comes late', async () => {
    const requests: Array<[number, Deferred<string>]> = [];
    const { rerender } = render(<RunAsker id={1} requests={requests} />);
    rerender(<RunAsker id={2} requests={requests} />);
    expect(requests.map(([id]) => id)).toEqual([1, 2]);
    await act(async () => requests[1][1].resolve('two'));
    await act(async () => requests[0][1].resolve('one'));
    expect(screen.getByText('shown: two')).toBeTruthy();
  });

  it('drops a failure after the run ended, and says which run is current', async () => {
    const run = effectRun();
    const request = deferred<string>();
    const seen: string[] = [];
    follow(run.whileCurrent(request.promise), seen);
    expect(run.current()).toBe(true);
    run.end();
    expect(run.current()).toBe(false);
    await settle(request, 'fails');
    expect(seen).toEqual([]);
  });
});
