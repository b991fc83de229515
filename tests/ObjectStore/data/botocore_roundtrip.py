"""Reads and writes one object each through botocore's S3 client (path style) for the S3 store's tests.

Arguments: endpoint URL, access key, secret key, bucket, key to read, file with its expected bytes, key to
write, file with the bytes to write. Prints "ok" when the read object equals the file byte for byte.
"""
import sys

import botocore.session
from botocore.config import Config

endpoint, access, secret, bucket, read_key, expected_file, write_key, source_file = sys.argv[1:9]
client = botocore.session.get_session().create_client(
    "s3", endpoint_url=endpoint, aws_access_key_id=access, aws_secret_access_key=secret,
    region_name="us-east-1", config=Config(s3={"addressing_style": "path"}, retries={"max_attempts": 1}))
body = client.get_object(Bucket=bucket, Key=read_key)["Body"].read()
with open(expected_file, "rb") as f:
    expected = f.read()
with open(source_file, "rb") as f:
    client.put_object(Bucket=bucket, Key=write_key, Body=f.read())
print("ok" if body == expected else "differs: %d vs %d bytes" % (len(body), len(expected)))
