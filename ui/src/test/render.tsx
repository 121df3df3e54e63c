import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';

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
