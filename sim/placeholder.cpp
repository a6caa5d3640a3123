// Placeholder until the virtual printer lands; remove when sim/ has sources.
