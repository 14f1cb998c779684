// The address fragment as the page was opened. The backend client clears the fragment of a returning
// e-mail link while it starts, and a redirect to the sign-in screen drops it, so it is kept here.
// This module must be evaluated before the backend client is created.
const fragmentAtStart = typeof window === "undefined" ? "" : window.location.hash;

export function fragmentHasParameter(fragment: string, name: string): boolean {
  return new URLSearchParams(fragment.replace(/^#/, "")).has(name);
}

export function startFragmentHasParameter(name: string): boolean {
  return fragmentHasParameter(fragmentAtStart, name);
}
