/** A period's first and last day, as "YYYY-MM-DD". */
export interface DayRange {
  from: string;
  to: string;
}

/** The "Desde" and "Hasta" day fields of a period filter. */
export function DateRangeFields(props: { range: DayRange; onChange: (range: DayRange) => void }) {
  const { range, onChange } = props;
  return (
    <>
      <label className="date-field">
        <span>Desde</span>
        <input
          type="date"
          value={range.from}
          onChange={(event) => onChange({ ...range, from: event.target.value })}
        />
      </label>
      <label className="date-field">
        <span>Hasta</span>
        <input
          type="date"
          value={range.to}
          onChange={(event) => onChange({ ...range, to: event.target.value })}
        />
      </label>
    </>
  );
}
