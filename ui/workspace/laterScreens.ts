// Routes whose screens arrive with their own areas. Until then each shows its heading, so every menu
// entry and every address already lands where it will live.
export interface LaterScreen {
  path: string;
  label: string;
  title: string;
  description: string;
}

export const laterScreens: readonly LaterScreen[] = [];
