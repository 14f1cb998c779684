// The Chilean tax identifier (RUT): a body of 7 or 8 digits and a modulo-11 check character. The
// server holds the same rule; both are checked against testdata/vectors/rut.json.

/** Upper-cases and keeps only the ASCII digits and K. */
export function cleanRut(text: string): string {
  return text.toUpperCase().replace(/[^0-9K]/g, "");
}

export function isValidRut(text: string): boolean {
  const rut = cleanRut(text);
  if (!/^[0-9]{7,8}[0-9K]$/.test(rut)) return false;
  const body = rut.slice(0, -1);
  let sum = 0;
  let weight = 2;
  for (let i = body.length - 1; i >= 0; i--) {
    sum += Number(body[i]) * weight;
    weight = weight === 7 ? 2 : weight + 1;
  }
  const value = 11 - (sum % 11);
  const expected = value === 11 ? "0" : value === 10 ? "K" : String(value);
  return rut.slice(-1) === expected;
}

/** The "12.345.678-5" form of whatever is given; it does not validate. */
export function formatRut(text: string): string {
  const rut = cleanRut(text);
  if (rut.length < 2) return rut;
  const body = rut.slice(0, -1).replace(/\B(?=(.{3})+$)/g, ".");
  return `${body}-${rut.slice(-1)}`;
}
