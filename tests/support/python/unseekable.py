"""A write-only file that cannot tell or seek, as a pipe: zipfile writing
into it puts each entry's sizes and CRC in a data descriptor after the data,
as writers streaming to standard output do."""


class Unseekable:
    def __init__(self, f):
        self.f = f

    def write(self, b):
        return self.f.write(b)

    def flush(self):
        self.f.flush()

    def tell(self):
        raise OSError('unseekable')

    def seek(self, *a):
        raise OSError('unseekable')
