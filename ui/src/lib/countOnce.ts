// Places found by different scans can be the same folder or lie one inside another (a
// package cache inside the user cache, a model store inside a tool's folder): a total over
// them frees each byte once, so it takes each place once and nothing below a place it took.

export interface Place {
  path: string;
  size: number;
}

/** The places that count: each path once, and none inside another listed place. */
export function outermostPlaces(places: Iterable<Place>): Place[] {
  // With a "/" after each path, the paths inside a folder all start with its key, and sorted
  // strings that share a start are next to one another, right after the folder itself: one
  // pass that remembers the last place kept finds them all.
  const keyed = [...places].map((place) => ({ place, key: place.path.endsWith('/') ? place.path : `${place.path}/` }));
  keyed.sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  const kept: Place[] = [];
  let outer: string | null = null;
  for (const { place, key } of keyed) {
    if (outer !== null && key.startsWith(outer)) continue;
    kept.push(place);
    outer = key;
  }
  return kept;
}

/** The bytes of all the places together, each byte once. */
export function countOnce(places: Iterable<Place>): number {
  return outermostPlaces(places).reduce((sum, place) => sum + (place.size || 0), 0);
}
