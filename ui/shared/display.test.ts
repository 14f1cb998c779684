import { afterEach, describe, expect, it } from "vitest";
import { calendarDateAtNoon, formatDate, formatDateTime, localDate } from "./dates.ts";
import { formatMoney } from "./money.ts";
import { formatQuantity } from "./quantity.ts";

describe("money display", () => {
  it.each([
    [0, "$0"],
    [1234.5, "$1.234,5"],
    [-500, "$-500"],
    [1000000, "$1.000.000"],
    [0.125, "$0,125"],
    // Backend numeric text is converted first.
    ["1117.65", "$1.117,65"],
    ["-2500", "$-2.500"],
    // At most three decimals; nothing rounds to a signed zero.
    [12.34567, "$12,346"],
    [-0.0001, "$0"],
    // Missing or unreadable amounts show as zero.
    [null, "$0"],
    [undefined, "$0"],
    ["", "$0"],
    ["abc", "$0"],
    [Number.NaN, "$0"],
  ])("%j → %s", (value, expected) => {
    expect(formatMoney(value)).toBe(expected);
  });
});

describe("quantity display", () => {
  it.each([
    // Decimal comma and thousands point, as a Chilean shop writes them.
    [2.5, "kg", "2,5 kg"],
    [0.9, "", "0,9"],
    [1234.5, "un", "1.234,5 un"],
    [1000, "un", "1.000 un"],
    [1234567.125, "kg", "1.234.567,125 kg"],
    // At most three decimals, no trailing zeros, no signed zero.
    [0.125, "kg", "0,125 kg"],
    [1.23456, "kg", "1,235 kg"],
    [3.1, "lt", "3,1 lt"],
    [-0.0001, "kg", "0 kg"],
    [-4, "un", "-4 un"],
    [0, "un", "0 un"],
    // Backend numeric text is read with its decimal point.
    ["2.500", "kg", "2,5 kg"],
    ["1234.5", "", "1.234,5"],
    // Missing or unreadable quantities show as zero.
    [null, "un", "0 un"],
    ["abc", "un", "0 un"],
  ])("%j %s → %s", (value, unit, expected) => {
    expect(formatQuantity(value, unit)).toBe(expected);
  });
});

describe("dates in every time zone", () => {
  const originalZone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = originalZone;
  });

  // UTC+14 and UTC-11 are the extremes: a date read as midnight UTC would shift a day in one of them.
  it.each(["America/Santiago", "Pacific/Kiritimati", "Pacific/Pago_Pago", "UTC"])(
    "a stored calendar date keeps its day in %s",
    (zone) => {
      process.env.TZ = zone;
      expect(formatDate("2026-08-01")).toBe("01-08-2026");
      expect(formatDate("2026-01-31")).toBe("31-01-2026");
      expect(formatDate("2024-02-29")).toBe("29-02-2024");
      expect(calendarDateAtNoon("2026-12-31")?.getDate()).toBe(31);
    },
  );

  it("shows timestamps in local time with date, comma and time", () => {
    process.env.TZ = "America/Santiago";
    // 03:30 UTC on 1 August is 23:30 of 31 July in Santiago (UTC-4 in winter).
    expect(formatDateTime("2026-08-01T03:30:15Z")).toMatch(
      /^31-07-2026, (23:30:15|11:30:15\sp\.\s?m\.)$/,
    );
    process.env.TZ = "UTC";
    expect(formatDateTime("2026-08-01T03:30:15Z")).toMatch(/^01-08-2026, 0?3:30:15/);
  });

  it("writes today's local date even when UTC is already tomorrow", () => {
    process.env.TZ = "America/Santiago";
    // 23:30 local on 31 March is 02:30 UTC on 1 April.
    expect(localDate(new Date("2026-04-01T02:30:00Z"))).toBe("2026-03-31");
  });

  it("leaves text that is not a date as it came", () => {
    expect(formatDate("sin fecha")).toBe("sin fecha");
    expect(formatDateTime("no es fecha")).toBe("no es fecha");
  });
});
