/** The value of the field (input or select) an input or change event came from. */
export const inputValue = (event: Event) => (event.currentTarget as HTMLInputElement | HTMLSelectElement).value;
