// The reader page.
