// One rule for every cell of every file a spreadsheet program opens (the CSV export, the HTML table
// saved as .xls, and any later one): a text that begins with "=", "+", "-", "@", a tab or a carriage
// return would be read as a formula, so a name typed by staff such as =HYPERLINK(…) could run when
// the file is opened. Such a text is written with a leading apostrophe, which spreadsheet programs
// take as "this cell is text". Numbers are not texts: a negative amount stays a number.

export type SheetValue = string | number | null | undefined;

const formulaStart = /^[=+\-@\t\r]/;

/** Numbers in their shortest form with "." as decimal point; absent values empty. */
export function sheetCellText(value: SheetValue): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "number") return String(value);
  return formulaStart.test(value) ? `'${value}` : value;
}
