// Reads the settings fixed at build time. The desktop host reads the same file, so both halves of
// the program are built against the same backend; a variable in the environment wins over the file
// so a test run or a release can point the interface elsewhere without editing it.
import { readFileSync } from "node:fs";

export const buildSettingNames = [
  "TENDALIA_BACKEND_URL",
  "TENDALIA_PUBLISHABLE_KEY",
  "TENDALIA_STOREFRONT_URL",
  "TENDALIA_UPDATE_FEED_URL",
  "TENDALIA_UPDATE_PUBLIC_KEY",
] as const;

export type BuildSettingName = (typeof buildSettingNames)[number];
export type BuildSettingValues = Record<BuildSettingName, string>;

/** KEY=VALUE lines; blank lines and lines starting with "#" are skipped. */
export function parseSettingsText(text: string): Map<string, string> {
  const values = new Map<string, string>();
  for (const rawLine of text.split(/\r?\n/)) {
    const line = rawLine.trim();
    if (line === "" || line.startsWith("#")) continue;
    const equals = line.indexOf("=");
    if (equals <= 0) continue;
    values.set(line.slice(0, equals).trim(), line.slice(equals + 1).trim());
  }
  return values;
}

export function resolveBuildSettings(
  fileText: string,
  env: Record<string, string | undefined>,
): BuildSettingValues {
  const fromFile = parseSettingsText(fileText);
  const resolved = {} as BuildSettingValues;
  for (const name of buildSettingNames) {
    resolved[name] = env[name] ?? fromFile.get(name) ?? "";
  }
  return resolved;
}

export function readBuildSettings(
  file: string,
  env: Record<string, string | undefined>,
): BuildSettingValues {
  return resolveBuildSettings(readFileSync(file, "utf8"), env);
}
