// Checks the screens apply on top of the web engine's own field rules.

const emailPattern = /^[^\s@]+@[^\s@.]+(\.[^\s@.]+)+$/;

/** A common, strict-enough address rule: one "@", no spaces, a dotted domain, sensible lengths. */
export function isValidEmail(value: string): boolean {
  if (value.length > 254 || !emailPattern.test(value)) return false;
  const local = value.slice(0, value.indexOf("@"));
  return (
    local.length <= 64 && !local.startsWith(".") && !local.endsWith(".") && !local.includes("..")
  );
}
