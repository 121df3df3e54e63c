import { BrandMark } from '../components/icons';

/** What a browser shows when it opened the served page without the session's key. */
export function NoSession() {
  return (
    <main className="no-session">
      <BrandMark />
      <h1 className="no-session__title">Brimlock</h1>
      <p className="no-session__text">
        Open the address printed by <code>brimlock serve</code> — it carries this session's key
      </p>
    </main>
  );
}
