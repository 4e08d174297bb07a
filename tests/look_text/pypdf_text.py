"""Prints the text pypdf extracts from each page of a PDF, pages separated
by a form feed. Exits with 77 when pypdf is not installed.

    python3 pypdf_text.py FILE.pdf
"""
import sys
import warnings

try:
    import pypdf
except ImportError:
    sys.stderr.write("pypdf is not installed\n")
    sys.exit(77)

warnings.simplefilter("ignore")
reader = pypdf.PdfReader(sys.argv[1])
sys.stdout.write("\f".join(page.extract_text() for page in reader.pages))
sys.stdout.write("\n")
