import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { clearScans } from '../lib/scanStore';

// Each test opens a new window: no scan of an earlier test is remembered.
afterEach(() => {
  cleanup();
  clearScans();
});
