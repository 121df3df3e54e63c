// ipc first: it takes the session token out of the URL before the router reads it.
import './lib/ipc';
// The theme before any screen's own rules, which build on it.
import './app/global.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
