import { render, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactElement } from 'react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { expect } from 'vitest';
import { backend } from './fakeBackend';

/** Renders a screen at `path`, with a catch-all route that shows where links lead. */
export function renderAt(element: ReactElement, path = '/') {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path={path} element={element} />
        <Route path="*" element={<p>Now at another screen</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

/**
 * Opens a screen that deletes things, as the user would: rendered at `path` and
 * settled once it has read the confirmation preference from get_config, so a
 * click that follows meets the preference the test set.
 */
export async function openScreen(element: ReactElement, path: string) {
  const user = userEvent.setup();
  const view = renderAt(element, path);
  await waitFor(() => expect(backend.callsOf('get_config')).toHaveLength(1));
  return { user, view };
}
